/*
 * Runs CGameCursor against fakes that record calls instead of acting on a real window or scene.
 * The fixture provides a cursor that has passed Init, with the pointer inside and a scene present,
 * and tests change those conditions through the fakes. Failures around Init are tested on a cursor
 * without the fixture. The last test looks at the drawn pictures alone.
 */
#include "game_cursor.h"

#include "client_hooks.h"
#include "game_cursor_images.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A host that records what was shown; the pointer's place is set by the test.
struct FakeHost final : ICursorHost {
    // Kept outside the host because SetHost takes the host away; the test can still read and
    // change the state here, which must outlive the host.
    struct State {
        std::set<int32_t> loaded;
        std::vector<int32_t> shown;   // picture ids, in order; -1 the system cursor
        bool inside = true;
        // The default 0 refuses nothing, as no kind has picture 0.
        int32_t refuse = 0;            // a picture id that cannot be made
    };
    explicit FakeHost(State& s) : state(s) {}
    bool LoadCursor(int32_t id) override {
        if (id == state.refuse) return false;
        state.loaded.insert(id);
        return true;
    }
    void ShowCursor(int32_t id) override { state.shown.push_back(id); }
    void ShowSystemCursor() override { state.shown.push_back(-1); }
    bool PointerInWindow() const override { return state.inside; }
    State& state;
};

struct CursorFakePresent final : IClientPresent {
    bool Init() override { return true; }
    void Shutdown() override {}
    void Tick(int32_t) override {}
    void Render(qv_graph::QvgDevice&) override {}
    void OnMouse(int) override {}
    void StoreMouse(int, int, int, int) override {}
    void TurnCamera(int, int, int, int) override {}
    void Zoom(int, int, int) override {}
    bool GetMouseGroundPos(float& x, float& y, float& z, uint32_t mask) override {
        lastMask = mask;
        x = 1, y = 2, z = 3;
        return true;
    }
    bool HasScene() const override { return scene; }
    void AddMouseEffect(const char* effect, int radius, int value) override {
        marker = effect;
        markerRadius = radius;
        markerValue = value;
    }
    // An empty name stands for no marker.
    void RemoveMouseEffect() override { marker.clear(); }
    void ClearActionCache() override {}
    void SetActorStat(bool) override {}
    void OnWorldMade(CGameWorld&) override {}
    void SetLocalUser(CGameCreature*) override {}

    bool scene = true;
    std::string marker;
    int markerRadius = 0, markerValue = 0;
    uint32_t lastMask = 0;
};

class GameCursorTest : public testing::Test {
protected:
    void SetUp() override {
        cursor.SetHost(std::make_unique<FakeHost>(host));
        ASSERT_EQ(cursor.Init(&present), 1);
    }
    // Declared before the cursor, so it is destroyed after the cursor and the host that refers to
    // it.
    FakeHost::State host;
    CursorFakePresent present;
    CGameCursor cursor;
};

}  // namespace

TEST_F(GameCursorTest, InitMakesEveryPictureAndShowsTheNormalCursor) {
    // The 21 kinds use only 12 different pictures.
    const std::set<int32_t> expected = {148, 149, 154, 156, 157, 158, 159, 161, 162, 165, 166, 186};
    EXPECT_EQ(host.loaded, expected);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown.back(), 157);
    EXPECT_EQ(cursor.GetCurrentType(), game_cursor_normal);
}

TEST_F(GameCursorTest, EveryKindSetAndResetGivesThePreviousKind) {
    for (int32_t type = 0; type < game_cursor_count; ++type) {
        SCOPED_TRACE(type);
        const int32_t before = cursor.GetCurrentType();
        EXPECT_EQ(cursor.SetCursor(type, nullptr), before);
        EXPECT_EQ(cursor.GetCurrentType(), type);
        EXPECT_EQ(host.shown.back(), GetCursorResourceId(type));
        // Setting the same kind again makes the previous kind equal to the current one, so the
        // answer is the kind itself.
        EXPECT_EQ(cursor.SetCursor(type, nullptr), type);   // set again
        EXPECT_EQ(cursor.GetPrevType(), type);
    }
    // Two calls: SetCursor(4) then SetCursor(5) answer the kinds before them.
    (void)cursor.SetCursor(game_cursor_normal, nullptr);
    EXPECT_EQ(cursor.SetCursor(4, nullptr), 1);
    EXPECT_EQ(cursor.SetCursor(5, nullptr), 4);
}

TEST_F(GameCursorTest, KindAbove20ChangesNothing) {
    (void)cursor.SetCursor(4, nullptr);
    const size_t shown = host.shown.size();
    // Kind 1 was current before 4, so a refused call answers 1 and not the current 4.
    EXPECT_EQ(cursor.SetCursor(21, nullptr), 1);   // the previous kind
    EXPECT_EQ(cursor.SetCursor(-1, nullptr), 1);
    EXPECT_EQ(cursor.GetCurrentType(), 4);
    EXPECT_EQ(host.shown.size(), shown);
}

TEST_F(GameCursorTest, GroundMarkerComesAndGoes) {
    const int radius = 300;
    (void)cursor.SetCursor(game_cursor_aoe, &radius);
    EXPECT_EQ(present.marker, "eff_cursorground01");
    EXPECT_EQ(present.markerRadius, 300);
    EXPECT_EQ(present.markerValue, 50);
    (void)cursor.SetCursor(game_cursor_attack, nullptr);   // same picture, no marker change
    // Attack is neither normal nor an area kind, so SetCursor neither adds nor removes a marker.
    EXPECT_EQ(present.marker, "eff_cursorground01");
    (void)cursor.SetCursor(game_cursor_normal, nullptr);
    EXPECT_EQ(present.marker, "");
    // The radius is remembered for a later call without one.
    (void)cursor.SetCursor(game_cursor_cannotaoe, nullptr);
    EXPECT_EQ(present.marker, "eff_cursorground02");
    // The call passed no radius, so the 300 from the aoe call is used and not the initial 100.
    EXPECT_EQ(present.markerRadius, 300);
    EXPECT_EQ(cursor.GetMarkerRadius(), 300);
    // Without a scene the marker is left alone.
    present.scene = false;
    (void)cursor.SetCursor(game_cursor_normal, nullptr);
    // The kind did change to normal, but without a scene the removal is skipped.
    EXPECT_EQ(present.marker, "eff_cursorground02");
}

TEST_F(GameCursorTest, AttackAndAreaKindsShareOnePicture) {
    for (int32_t type : {game_cursor_attack, game_cursor_aoe, game_cursor_aoe_item}) {
        (void)cursor.SetCursor(type, nullptr);
        EXPECT_EQ(host.shown.back(), 148);
    }
}

TEST_F(GameCursorTest, OutsideTheWindowTheCursorShowsOnRefresh) {
    host.inside = false;
    const size_t shown = host.shown.size();
    (void)cursor.SetCursor(game_cursor_cannotaoe, nullptr);
    EXPECT_EQ(cursor.GetCurrentType(), game_cursor_cannotaoe);
    EXPECT_EQ(present.marker, "eff_cursorground02");
    // Only the picture waits for the pointer; the kind and the marker have changed already.
    EXPECT_EQ(host.shown.size(), shown);
    // Refresh shows the picture without asking where the pointer is, so it works here although
    // inside is still false.
    EXPECT_EQ(cursor.Refresh(), 1);
    EXPECT_EQ(host.shown.back(), 149);
}

TEST_F(GameCursorTest, GroundPosAsksThePresentation) {
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(cursor.GetGroundPos(x, y, z));
    EXPECT_EQ(present.lastMask, 257u);
    EXPECT_EQ(x, 1.0f);
    // Never given to Init, so it has no presentation to ask.
    CGameCursor bare;
    EXPECT_FALSE(bare.GetGroundPos(x, y, z));
}

TEST(GameCursor, RefusedBeforeInitAndWhenAPictureCannotBeMade) {
    CGameCursor cursor;
    // Both the current and the previous kind start as normal (1), which is what a refused call
    // answers.
    EXPECT_EQ(cursor.SetCursor(4, nullptr), 1);
    EXPECT_EQ(cursor.GetCurrentType(), 1);
    EXPECT_EQ(cursor.Init(nullptr), 0);   // no host
    FakeHost::State host;
    // Only kind 15 uses picture 186, so kinds 0 to 14 are made before Init fails.
    host.refuse = 186;
    cursor.SetHost(std::make_unique<FakeHost>(host));
    EXPECT_EQ(cursor.Init(nullptr), 0);
    EXPECT_FALSE(cursor.IsReady());
    // Kind 4 had been made before the failure, yet it is refused because Init cleared every flag.
    EXPECT_EQ(cursor.SetCursor(4, nullptr), 1);
}

TEST(GameCursorImages, EveryPictureDiffersAndNoneIsEmptyButNone) {
    std::set<uint32_t> colors;
    for (int32_t type = 0; type < game_cursor_count; ++type) {
        const int32_t id = GetCursorResourceId(type);
        const SCursorImage image = MakeCursorImage(id);
        ASSERT_EQ(image.pixels.size(), size_t(CURSOR_IMAGE_SIZE * CURSOR_IMAGE_SIZE * 4));
        size_t opaque = 0;
        // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
        for (size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
        if (id == 162) {
            EXPECT_EQ(opaque, 0u);
        } else {
            // The arrow covers 169 pixels: 22 rows, from 1 pixel wide at the top to 15 at the
            // bottom.
            EXPECT_GT(opaque, 100u) << id;
            colors.insert(GetCursorFillColor(id));
        }
    }
    // Of the 12 pictures one is transparent; the set drops repeated colours, so 11 proves that the
    // others all differ.
    EXPECT_EQ(colors.size(), 11u);   // the eleven visible pictures
}
