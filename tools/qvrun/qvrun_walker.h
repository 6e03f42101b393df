#pragma once
// QvRunWalker: how the viewer's character walks. It stands on a scene's walk
// cells, asks the scene's path finder for a path to a goal, follows the path's
// turn points at a fixed speed with its height taken from the ground, and
// picks goals of its own (reachable walk cells near it) when it is left
// alone. It draws nothing and needs no device: the viewer places its actor
// instance from the walker's position and heading. Main thread only (the
// path finder is not thread-safe).
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

class KbxScene;

struct QvRunWalkPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Why a walk was refused or how it started.
enum class QvRunWalk {
    Started,      // a path was found; the walker is on its way
    Here,         // the goal is the walker's own cell: nothing to walk
    Outside,      // the goal (or the walker) is on no loaded walk cell
    Blocked,      // the goal cell is an obstacle
    NoPath,       // the path finder found no whole path within its limits
};

class QvRunWalker {
public:
    // The ground height at a world point; false where there is no ground.
    using GroundFunction = std::function<bool(float x, float y, float* z)>;

    static constexpr float DEFAULT_SPEED = 160.0f;   // world units per second
    static constexpr uint8_t BLOCK_MASK = 0x01;      // the walking-obstacle bit of a walk cell
    static constexpr int32_t MAX_STEPS = 60;         // the path finder's own bound

    QvRunWalker(KbxScene& scene, GroundFunction ground);

    // Stands at (x, y) with the height of the ground there (0 without ground).
    void Place(float x, float y);
    // Asks for a path from the walker's cell to the cell of (x, y). Started:
    // the walk follows the path's turn points and ends exactly at (x, y).
    // Otherwise the walker stays where it is; why() says why in one line.
    QvRunWalk WalkTo(float x, float y);
    // Stops where it is.
    void Stop();
    // Moves along the path by speed x seconds (turn points passed on the way
    // are consumed in one call); false once the walker stands.
    bool Update(float seconds);

    // A goal of its own: a walkable cell between minRadius and maxRadius
    // (world units) from the walker to which the path finder finds a whole
    // path; up to tries candidates from random. False when none is found.
    bool PickGoal(std::mt19937& random, float minRadius, float maxRadius, int32_t tries, QvRunWalkPoint* goal);

    bool IsWalking() const { return m_iNext < m_vecPath.size(); }
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    float GetZ() const { return m_fZ; }
    // Direction of travel, radians about the vertical axis from +x toward +y.
    float GetHeading() const { return m_fHeading; }
    // The points still to reach, the goal last (empty while standing).
    std::vector<QvRunWalkPoint> GetRemainingPath() const;
    const std::string& GetReason() const { return m_strReason; }
    void SetSpeed(float unitsPerSecond) { m_fSpeed = unitsPerSecond; }
    float GetSpeed() const { return m_fSpeed; }

private:
    // The scene's path from cell to cell as world points (the start cell
    // left out); false without a whole path.
    bool FindPath(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, std::vector<QvRunWalkPoint>* points);
    bool IsWalkableCell(int32_t x, int32_t y) const;
    void UpdateHeight();

    KbxScene& m_scene;
    GroundFunction m_ground;
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    float m_fHeading = 0.0f;
    float m_fSpeed = DEFAULT_SPEED;
    std::vector<QvRunWalkPoint> m_vecPath;
    size_t m_iNext = 0;
    std::string m_strReason;
};

// "started", "here", "outside", "blocked" or "no path".
const char* qvRunWalkName(QvRunWalk walk);
