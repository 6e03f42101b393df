/*
 * Moves a point over the scene's walk cells. WalkTo checks both end cells, gets turn points from
 * FindPath and stores them in m_vecPath; each Update then spends speed times seconds along them,
 * with m_iNext naming the next point to reach. The walker counts as walking while m_iNext is below
 * the path's size, so whatever replaces the path also resets the index. PickGoal only proposes a
 * goal and moves nothing; a caller passes the result to WalkTo.
 */
#include "qvrun_walker.h"

#include "kbxb_path_find.h"
#include "kbxb_scene.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr float WALKER_PI = 3.14159265f;

}  // namespace

// Keeps a reference to the scene, which must outlive the walker.
QvRunWalker::QvRunWalker(KbxScene& scene, GroundFunction ground) : m_scene(scene), m_ground(std::move(ground)) {}

void QvRunWalker::Place(float x, float y) {
    m_fX = x;
    m_fY = y;
    // Dropping the path matters here: otherwise the next Update would walk from the new place
    // toward the old turn points.
    Stop();
    UpdateHeight();
}

void QvRunWalker::Stop() {
    m_vecPath.clear();
    m_iNext = 0;
}

// Where the ground function is empty or finds nothing, m_fZ keeps its last value.
void QvRunWalker::UpdateHeight() {
    float z = 0.0f;
    if (m_ground && m_ground(m_fX, m_fY, &z)) m_fZ = z;
}

// A cell that is not loaded counts as not walkable. Other bits of the cell are ignored: 0x02 can
// be walked, 0x03 cannot.
bool QvRunWalker::IsWalkableCell(int32_t x, int32_t y) const {
    const uint8_t* cell = m_scene.GetCell(x, y);
    return cell != nullptr && (*cell & BLOCK_MASK) == 0;
}

bool QvRunWalker::FindPath(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                           std::vector<QvRunWalkPoint>* points) {
    qv_base::SmartPtr<KbxPath> path =
        m_scene.GetPathFind().FindPath(fromX, fromY, toX, toY, MAX_STEPS, false, true, BLOCK_MASK);
    // A path object alone is not enough, as it may stop short of the goal. With points null the
    // answer is only whether the goal can be reached.
    if (!path || path->m_byReached == 0) return false;
    if (points == nullptr) return true;
    points->clear();
    int32_t x = 0, y = 0;
    bool first = true;
    while (path->NextPoint(&x, &y)) {
        if (first) {   // the walker's own cell
            first = false;
            continue;
        }
        QvRunWalkPoint p;
        m_scene.CellToWorld(x, y, &p.x, &p.y);
        points->push_back(p);
    }
    return true;
}

QvRunWalk QvRunWalker::WalkTo(float x, float y) {
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    m_scene.WorldToCell(m_fX, m_fY, &fromX, &fromY);
    m_scene.WorldToCell(x, y, &toX, &toY);
    char line[160];
    auto refuse = [&](QvRunWalk why, const char* text) {
        std::snprintf(line, sizeof(line), "no walk to (%.0f, %.0f): %s", double(x), double(y), text);
        m_strReason = line;
        return why;
    };
    // Tested before IsWalkableCell, which answers false for unloaded cells too and would turn
    // Outside into Blocked. A refusal leaves m_vecPath alone, so a walk already under way goes on.
    if (m_scene.GetCell(fromX, fromY) == nullptr || m_scene.GetCell(toX, toY) == nullptr)
        return refuse(QvRunWalk::Outside, "no loaded walk cell there");
    if (!IsWalkableCell(toX, toY)) return refuse(QvRunWalk::Blocked, "the goal cell is an obstacle");
    if (fromX == toX && fromY == toY) {
        // Within the own cell the step is straight.
        Stop();
        // Here still leaves one point to reach, so IsWalking is true until Update gets there.
        m_vecPath.push_back({x, y});
        m_strReason.clear();
        return QvRunWalk::Here;
    }
    std::vector<QvRunWalkPoint> points;
    if (!FindPath(fromX, fromY, toX, toY, &points))
        return refuse(QvRunWalk::NoPath, "the path finder found no path within its limits");
    // The last turn point is the goal cell's centre: end on the goal itself.
    if (points.empty()) points.push_back({x, y});
    else points.back() = {x, y};
    m_vecPath = std::move(points);
    m_iNext = 0;
    m_strReason.clear();
    return QvRunWalk::Started;
}

// One call may pass several turn points. At speed 160, 0.5 seconds give a budget of 80: a point 30
// away is reached, and the remaining 50 go toward the next.
bool QvRunWalker::Update(float seconds) {
    if (!IsWalking()) return false;
    float budget = m_fSpeed * (seconds > 0.0f ? seconds : 0.0f);
    while (IsWalking()) {
        const QvRunWalkPoint& target = m_vecPath[m_iNext];
        const float dx = target.x - m_fX;
        const float dy = target.y - m_fY;
        const float length = std::sqrt(dx * dx + dy * dy);
        // On top of the target the direction means nothing, so the last heading stays.
        if (length > 1e-3f) m_fHeading = std::atan2(dy, dx);
        if (length <= budget) {
            m_fX = target.x;
            m_fY = target.y;
            budget -= length;
            ++m_iNext;
            continue;
        }
        m_fX += dx / length * budget;
        m_fY += dy / length * budget;
        break;
    }
    UpdateHeight();
    if (!IsWalking()) Stop();
    return IsWalking();
}

bool QvRunWalker::PickGoal(std::mt19937& random, float minRadius, float maxRadius, int32_t tries,
                           QvRunWalkPoint* goal) {
    // The distribution needs its lower bound first.
    if (maxRadius < minRadius) std::swap(minRadius, maxRadius);
    int32_t fromX = 0, fromY = 0;
    m_scene.WorldToCell(m_fX, m_fY, &fromX, &fromY);
    if (m_scene.GetCell(fromX, fromY) == nullptr) return false;
    std::uniform_real_distribution<float> angle(0.0f, 2.0f * WALKER_PI);
    std::uniform_real_distribution<float> radius(minRadius, maxRadius);
    for (int32_t i = 0; i < tries; ++i) {
        const float a = angle(random);
        const float r = radius(random);
        int32_t toX = 0, toY = 0;
        m_scene.WorldToCell(m_fX + r * std::cos(a), m_fY + r * std::sin(a), &toX, &toY);
        // The cheap cell tests come before the path search, which runs only for candidates that
        // pass them.
        if ((toX == fromX && toY == fromY) || !IsWalkableCell(toX, toY)) continue;
        if (!FindPath(fromX, fromY, toX, toY, nullptr)) continue;
        // The goal is the cell's position, not the drawn point, so its distance can lie slightly
        // outside the radii.
        if (goal != nullptr) m_scene.CellToWorld(toX, toY, &goal->x, &goal->y);
        return true;
    }
    return false;
}

std::vector<QvRunWalkPoint> QvRunWalker::GetRemainingPath() const {
    if (!IsWalking()) return {};
    return {m_vecPath.begin() + std::ptrdiff_t(m_iNext), m_vecPath.end()};
}

const char* qvRunWalkName(QvRunWalk walk) {
    switch (walk) {
        case QvRunWalk::Started: return "started";
        case QvRunWalk::Here: return "here";
        case QvRunWalk::Outside: return "outside";
        case QvRunWalk::Blocked: return "blocked";
        case QvRunWalk::NoPath: return "no path";
    }
    return "no path";
}
