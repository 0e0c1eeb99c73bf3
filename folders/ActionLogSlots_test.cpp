#include <gtest/gtest.h>

#include "common/State.h"
#include "folders/ActionLog.h"

namespace {

class ActionLogSlots : public ::testing::Test {
  protected:
    // The log is a global shared by all tests in the program, so it is reset on both sides of each
    // test; otherwise earlier pushes would shift the slot numbers expected here.
    void SetUp() override { state::resetState(); }
    void TearDown() override { state::resetState(); }
    const state::ActionLogEntry& slot(int n) { return state::gActionLog.slots[n]; }
};

TEST_F(ActionLogSlots, PushMovesEveryEntryTowardsSlotOneAndDropsSlotOne) {
    state::gActionLog.slots[1] = {"Add: media/", "old.wav"};
    folders::pushActionLogEntry("Add: fonts/", "a.ttf");
    EXPECT_EQ(slot(22).action, "Add: fonts/");
    EXPECT_EQ(slot(22).path, "a.ttf");
    // The loaded entry in slot 1 is gone although slots 2 to 21 were free.
    for (int n = 1; n <= 21; ++n) EXPECT_EQ(slot(n).action, state::kNoRecord) << n;
    folders::pushActionLogEntry("Remove: media/", "b.wav");
    EXPECT_EQ(slot(21).path, "a.ttf");
    EXPECT_EQ(slot(22).path, "b.wav");
}

TEST_F(ActionLogSlots, PushCopiesTextsThatLiveInTheLogItself) {
    folders::pushActionLogEntry("Add: media/", "a.wav");
    // Both arguments refer to strings inside slot 22, which this call overwrites. The old entry
    // moves to slot 21 and an equal one is written to slot 22.
    folders::pushActionLogEntry(state::gActionLog.slots[22].action,
                                state::gActionLog.slots[22].path);
    EXPECT_EQ(slot(21).path, "a.wav");
    EXPECT_EQ(slot(22).path, "a.wav");
    EXPECT_EQ(slot(22).action, "Add: media/");
}

TEST_F(ActionLogSlots, ClearEmptiesOneSlotOnly) {
    folders::pushActionLogEntry("Add: media/", "a.wav");
    folders::pushActionLogEntry("Add: media/", "b.wav");
    folders::clearActionLogEntry(21);
    EXPECT_EQ(slot(21).action, state::kNoRecord);
    EXPECT_EQ(slot(21).path, "");
    EXPECT_EQ(slot(22).path, "b.wav");
    // 0 and 23 lie just outside the range 1 to 22, so these calls return without changing a slot.
    folders::clearActionLogEntry(0);
    folders::clearActionLogEntry(23);
    EXPECT_EQ(slot(22).path, "b.wav");
}

// What a remove took travels with its entry and goes when the entry goes.
TEST_F(ActionLogSlots, ARemovedFilesIdentityMovesWithItsEntry) {
    platform::FileIdentity taken;
    taken.shortName = "THEMIC~1.WAV";
    taken.longName = "The Microsoft Sound.wav";
    taken.attr = 0x22;
    folders::pushActionLogEntry("Remove: media/", "themic~1.wav", taken);
    folders::pushActionLogEntry("Add: media/", "ding.wav");
    ASSERT_TRUE(slot(21).taken.has_value());
    EXPECT_EQ(slot(21).taken->longName, "The Microsoft Sound.wav");
    EXPECT_EQ(slot(21).taken->attr, 0x22);
    EXPECT_FALSE(slot(22).taken.has_value());
    folders::clearActionLogEntry(21);
    EXPECT_FALSE(slot(21).taken.has_value());
    folders::pushActionLogEntry("Remove: media/", "tada.wav", taken);
    // The remove sits in slot 22 after its push; 21 more pushes bring it to slot 1, and the one
    // after the next check drops it together with its identity.
    for (int n = 0; n < 21; ++n) folders::pushActionLogEntry("Add: fonts/", "a.ttf");
    EXPECT_TRUE(slot(1).taken.has_value());
    folders::pushActionLogEntry("Add: fonts/", "a.ttf");
    for (int n = 1; n <= 22; ++n) EXPECT_FALSE(slot(n).taken.has_value()) << n;
}

TEST(ActionTexts, OnlyTheTenExactTextsCount) {
    for (const char* kw : {"commands", "media", "sendto", "fonts", "cursors"}) {
        EXPECT_TRUE(folders::isAddAction(std::string("Add: ") + kw + "/")) << kw;
        EXPECT_TRUE(folders::isRemoveAction(std::string("Remove: ") + kw + "/")) << kw;
        EXPECT_EQ(folders::actionFolder(std::string("Remove: ") + kw + "/"), kw);
    }
    // Near misses: wrong case, no space after the colon, no closing slash or a space behind it, an
    // unmaintained folder, and an empty keyword.
    for (const char* text : {"No record", "Add: media", "add: media/", "Add: help/", "Add:media/",
                             "Remove: cookies/", "Add: media/ ", "", "Add: /"}) {
        EXPECT_FALSE(folders::isAddAction(text)) << text;
        EXPECT_FALSE(folders::isRemoveAction(text)) << text;
    }
}

}  // namespace
