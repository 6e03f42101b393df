// The player's view filling and emptying: 1,000 other users enter the world
// (the sync system's "cre enter world", then the scene) and leave it again
// (destroyed, which raises "cre leave world"), while the task, pet and mail
// clients make each user's data on entering and free it on leaving. The goal
// is under 10 us an event (an entering or a leaving), and the heap's live
// blocks back where they were once every user has left: what a crowd
// passing by makes, it gives back. The live count is of operator new's
// blocks, replaced here; the world's own lists keep the room they grew to,
// so a first round is run before the count is taken. The time includes the
// test fixture's scene recorder formatting its lines as users enter (an
// upper bound of the client's own cost).
#include "bench_gs_harness.h"
#include "gs_mail_clt.h"
#include "gs_pet_clt.h"
#include "gs_shared.h"
#include "gs_task_clt.h"
#include "qv_bench.h"

#include "game_scene.h"
#include "game_user.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// The live blocks of operator new: each new adds one, each delete of a block
// takes one off (array forms go through these).
std::atomic<int64_t> g_liveBlocks{0};

[[gnu::noinline]] void* operator new(size_t size) {
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p != nullptr) g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { operator delete(p); }
// The no-throw forms (the library's temporary buffers) take the same heap.
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    void* block = std::malloc(size ? size : 1);
    if (block != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

[[gnu::used]] const qv_base::QvClassType* const g_classes[] = {
    &CGameSystemTaskClt::s_classType, &CGameSystemPetClt::s_classType, &CGameSystemMail_Clt::s_classType};

constexpr int32_t USERS = 1000;
constexpr int32_t FIRST_ID = 500000;
constexpr int32_t USER_CLASS = 1005;

using bench_gs::CBenchHarness;

struct SSystems {
    CBenchHarness* harness = nullptr;
    CGameSystemTaskClt* task = nullptr;
    CGameSystemPetClt* pet = nullptr;
    CGameSystemMail_Clt* mail = nullptr;
};

SSystems& Systems() {
    static SSystems systems = [] {
        SSystems made;
        made.harness = new CBenchHarness("pet client bench");   // kept to the process's end
        made.harness->StartOrAbort("task = CGameSystemTaskClt\npet = CGameSystemPetClt\nmail = CGameSystemMail_Clt");
        made.task = dynamic_cast<CGameSystemTaskClt*>(made.harness->System("task"));
        made.pet = dynamic_cast<CGameSystemPetClt*>(made.harness->System("pet"));
        made.mail = dynamic_cast<CGameSystemMail_Clt*>(made.harness->System("mail"));
        if (made.task == nullptr || made.pet == nullptr || made.mail == nullptr) std::abort();
        return made;
    }();
    return systems;
}

// Every user in: made as the sync system makes a creature of a record (its
// "cre enter world", then the scene), spread around the player.
void EnterAll(SSystems& s, std::vector<CGameUser*>& users) {
    users.clear();
    for (int32_t i = 0; i < USERS; ++i) {
        auto* user = static_cast<CGameUser*>(s.harness->world.CreateObject(USER_CLASS, FIRST_ID + i, 0, 0));
        if (user == nullptr) std::abort();
        user->OnEnterWorld();
        user->EnterScene(s.harness->scene, 900.0f + float(i % 40) * 5.0f, 900.0f + float(i / 40) * 8.0f, 0.0f);
        users.push_back(user);
    }
}

// Every user out, as the sync system drops one that left the view. The
// test fixture's scene recorder keeps a line for each grid and sight event
// (its own lines, not the client's): dropped here with the timer stopped.
void LeaveAll(SSystems& s, std::vector<CGameUser*>& users, benchmark::State* state) {
    for (CGameUser* user : users) s.harness->world.DestroyObject(user, true);
    users.clear();
    if (state != nullptr) state->PauseTiming();
    s.harness->Lines().clear();
    if (state != nullptr) state->ResumeTiming();
}

// Each user has the three systems' data while in, none after.
bool HasData(const SSystems& s, const CGameUser* user) {
    return s.task->FindUserTask(user) != nullptr && s.pet->GetUserPetData(user) != nullptr && s.mail->GetMailbox(user) != nullptr;
}

void BM_PetClientUsersEnterAndLeave(benchmark::State& state) {
    SSystems& s = Systems();
    std::vector<CGameUser*> users;
    users.reserve(USERS);
    // The first round: the world's lists and the systems' maps grow to a crowd's size.
    EnterAll(s, users);
    LeaveAll(s, users, nullptr);
    const int64_t before = g_liveBlocks.load();
    for (auto _ : state) {
        EnterAll(s, users);
        if (!HasData(s, users.front()) || !HasData(s, users.back())) {
            state.SkipWithError("an entered user has no task, pet or mail data");
            LeaveAll(s, users, &state);
            return;
        }
        LeaveAll(s, users, &state);
    }
    const int64_t after = g_liveBlocks.load();
    state.SetItemsProcessed(state.iterations() * USERS * 2);
    // The time an event takes, in seconds (shown scaled: "u" for microseconds).
    state.counters["per_event"] = benchmark::Counter(double(state.iterations() * USERS * 2),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["blocks_kept"] = double(after - before);
    if (after != before) state.SkipWithError("the users' data was not all freed: blocks are kept");
}
BENCHMARK(BM_PetClientUsersEnterAndLeave)->Unit(benchmark::kMillisecond)->MinTime(qv_bench::MinTime(0.5));

}  // namespace
