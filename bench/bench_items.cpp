// Decoding a full container of items in the network form: one 64,000-byte
// packet (the most a frame carries) of 680 items, each with a parameter list,
// attributes, gems and talents, read into new instances as the client does
// with a bag update. The goal is under 1 ms for the whole packet.
// Also the login burst of mail: a list message of 50 mails, each with an item
// and money attached, read into the user's mail list; the goal is under 1 ms.
// And the login burst of a guild: the packet form of a guild of 200 members
// in 10 households read into the guild record; the goal is under 1 ms.
#include "gs_guild.h"
#include "gs_item_system.h"
#include "gs_mail.h"
#include "guild.h"
#include "qv_mem_packet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// One message written once and replayed by a benchmark. The packet class keeps whole bytes and
// single bits in separate buffers, so both are stored, and items is the number of entries the
// reader must find.
struct SPacket {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> bits;
    int32_t bitCount = 0;
    int32_t items = 0;
};

// Built on the first call and shared after that. The first call also registers the item system
// that the decoder and the mail list need, so it must come before either of them reads or writes
// items.
const SPacket& FullContainer() {
    static const SPacket packet = [] {
        // Static, because the global pointer set on the next line is used long after this lambda
        // has returned.
        static CGsItem system;
        SetItemSystem(&system);
        auto row = std::make_unique<CItemClass>();
        row->ID = 100;
        system.AddItemClass(std::move(row));
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        SPacket result;
        // The bound is only a ceiling; the break below ends the loop sooner, once an item fails to
        // write or the content passes MAX_BYTES.
        for (int32_t i = 0; i < qv_base::QvMemPacket::MAX_BITS / 3; ++i) {
            CItemInstance item(uint16_t(100));
            item.m_RuntimeId = uint32_t(1000 + i);
            // The fields cycle with different periods, so neighbouring items differ and some
            // values are zero. Item 60, for example, gets level 1, colour 4, count 0, upgrade
            // level 1 and first gem 0.
            item.m_Level = uint8_t(1 + i % 60);
            item.m_Color = i % 8;
            item.m_ColorAttrib = uint16_t(i % 50);
            item.m_Count = uint8_t(i % 20);
            item.m_UpgradeLevel = uint8_t(1 + i % 12);
            item.m_SmithingLevel = uint8_t(i % 10);
            item.m_GemAttrib1 = uint16_t(i % 3);
            item.m_GemExpire1 = 1300000000u + uint32_t(i);
            item.m_TalentIds = {uint16_t(i % 7), 9};
            item.m_TalentLevels = {1, 2};
            item.m_ExtraLevel = uint8_t(i % 2);
            for (int32_t p = 0; p < 14; ++p) item.m_Param.push_back(i * 31 + p);
            const int32_t before = out.GetContentBytes();
            if (!item.SerializeNet(&out) || out.GetContentBytes() > qv_base::QvMemPacket::MAX_BYTES) break;
            (void)before;
            // Reached only by an item that was written whole and fits, so the one that stopped the
            // loop is not counted. The reader goes by this count, not by the length of the bytes.
            ++result.items;
        }
        result.bytes.assign(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        result.bitCount = out.GetContentBits();
        // Rounds the bit count up to whole bytes: 8 bits take 1 byte, 9 bits take 2.
        result.bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (result.bitCount + 7) / 8);
        return result;
    }();
    return packet;
}

void BM_DecodeFullContainerNet(benchmark::State& state) {
    const SPacket& data = FullContainer();
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    std::vector<std::unique_ptr<CItemInstance>> items;
    items.reserve(size_t(data.items));
    for (auto _ : state) {
        // Loading again in each iteration puts the reader back at the start of the same data, so
        // the copy is part of the measured time.
        if (!in.LoadData(data.bytes.data(), int32_t(data.bytes.size()), data.bits.data(), data.bitCount)) {
            state.SkipWithError("packet does not load");
            break;
        }
        // Destroys the instances of the previous iteration inside the timed loop but keeps the
        // vector's capacity, so the pushes below do not reallocate it.
        items.clear();
        for (int32_t i = 0; i < data.items; ++i) items.push_back(GetItemSystem()->CreateItemFromPacket(&in, false));
        benchmark::DoNotOptimize(items.data());
        if (!items.back()) {
            state.SkipWithError("an item did not decode");
            break;
        }
    }
    state.counters["bytes"] = double(data.bytes.size());
    state.counters["items"] = double(data.items);
    // Lets the library report a throughput: the packet's size times the iterations run.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}
BENCHMARK(BM_DecodeFullContainerNet)->Unit(benchmark::kMicrosecond);

const SPacket& MailList() {
    static const SPacket packet = [] {
        (void)FullContainer();   // the item system with its class row
        SUserMail mails;
        // The ids run from 1 to the list's limit, so the list is filled without going over it. The
        // reader expects exactly 50 mails.
        for (uint64_t id = 1; id <= SUserMail::MAX_LIST; ++id) {
            SMail mail;
            mail.mailId = id;
            mail.senderId = 7;
            mail.senderName = "sender";
            mail.receiverId = 9;
            mail.receiverName = "receiver";
            mail.title = "a title of some length";
            mail.content = std::string(200, 'c');
            mail.hasAccessory = 1;
            // Of the same class 100 that FullContainer registers.
            mail.accessory.item = std::make_unique<CItemInstance>(uint16_t(100));
            mail.accessory.item->m_Param = {1, 2, 3, 4};
            mail.accessory.money = 5000;
            (void)mails.AddMail(std::move(mail));
        }
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        SPacket result;
        // If the write fails, items stays 0 and the reading benchmark stops with its error instead
        // of timing a broken message.
        if (mails.Serialize(&out)) result.items = int32_t(mails.GetMails().size());
        result.bytes.assign(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        result.bitCount = out.GetContentBits();
        result.bits.assign(out.GetBitBuffer(), out.GetBitBuffer() + (result.bitCount + 7) / 8);
        return result;
    }();
    return packet;
}

void BM_ReadMailList(benchmark::State& state) {
    const SPacket& data = MailList();
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    // One list serves all iterations. The size test in the loop therefore also demands that each
    // read replaces the earlier mails: appending would give 100 on the second pass.
    SUserMail mails;
    for (auto _ : state) {
        if (!in.LoadData(data.bytes.data(), int32_t(data.bytes.size()), data.bits.data(), data.bitCount) ||
            !mails.Unserialize(&in) || int32_t(mails.GetMails().size()) != data.items || data.items != 50) {
            state.SkipWithError("the mail list does not read");
            break;
        }
        benchmark::DoNotOptimize(mails.GetMails().data());
    }
    state.counters["bytes"] = double(data.bytes.size());
    state.counters["mails"] = double(data.items);
}
BENCHMARK(BM_ReadMailList)->Unit(benchmark::kMicrosecond);

const SPacket& GuildForm() {
    static const SPacket packet = [] {
        // Level 5 holds 200 members.
        GetGuildSettings().GuildMaxLevel = 5;
        // One capacity per level, the fifth being 200. Set before the guild gets its level and
        // members, and left in place afterwards.
        GetGuildSettings().GuildMemberCapacity = {40, 80, 120, 160, 200};
        CGuild guild;
        // The cast must come before the shift, as 1 << 40 does not fit in 32 bits.
        guild.SetId(int64_t(1) << 40);
        guild.SetName("SampleGuild");
        guild.SetLevel(5);
        guild.SetBulletin(nullptr, std::string(180, 'b'), false);
        for (int64_t id = 1; id <= 200; ++id) {
            auto member = std::make_unique<SGuildMember>();
            member->m_llUserId = 1000 + id;
            member->m_strName = "member" + std::to_string(id);
            member->m_strArea = "area";
            // Every third member has a title, 66 of the 200, so both empty and filled strings are
            // read.
            member->m_strTitle = id % 3 ? "" : "title";
            member->m_nContribute = int32_t(id * 7);
            (void)guild.AddMember(member, true);
        }
        for (int32_t h = 0; h < 10; ++h) {
            const int32_t index = guild.AddHousehold("house" + std::to_string(h));
            // Consecutive blocks of 20 put each member in exactly one household: house0 holds
            // users 1001 to 1020, house9 holds 1181 to 1200.
            for (int64_t id = 1 + h * 20; id <= (h + 1) * 20; ++id) guild.GetHousehold(index)->m_Members.push_back(1000 + id);
        }
        qv_base::QvMemPacket out(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
        out.BeginWrite();
        SPacket result;
        if (guild.Serialize(&out)) result.items = guild.GetMemberCount();
        result.bytes.assign(out.GetBuffer(), out.GetBuffer() + out.GetContentBytes());
        // Only the byte buffer is kept for this form; bits and bitCount stay empty, and the reader
        // loads it with a null bit buffer to match.
        return result;
    }();
    return packet;
}

void BM_ReadGuildForm(benchmark::State& state) {
    const SPacket& data = GuildForm();
    qv_base::QvMemPacket in(qv_base::QvMemPacket::MAX_BYTES, qv_base::QvMemPacket::MAX_BITS);
    // The first iteration reads into an empty guild, later ones into a record that already has its
    // members and households. The counts checked in the loop must still be 200 and 10, so a read
    // may not add to what is there.
    CGuild guild;
    for (auto _ : state) {
        // The same Serialize call that wrote the form now reads it; the direction comes from the
        // packet, which was loaded here and opened with BeginWrite in GuildForm.
        if (!in.LoadData(data.bytes.data(), int32_t(data.bytes.size()), nullptr, 0) || !guild.Serialize(&in) ||
            guild.GetMemberCount() != 200 || data.items != 200 || guild.GetHouseholdCount() != 10) {
            state.SkipWithError("the guild form does not read");
            break;
        }
        benchmark::DoNotOptimize(guild.GetHousehold(9));
    }
    state.counters["bytes"] = double(data.bytes.size());
    state.counters["members"] = double(data.items);
}
BENCHMARK(BM_ReadGuildForm)->Unit(benchmark::kMicrosecond);

}  // namespace
