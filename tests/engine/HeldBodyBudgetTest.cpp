#include "engine/HeldBodyBudget.h"

#include <gtest/gtest.h>
#include <utility>

using namespace plovik;

// Shares are handed out up to the limit, and each gives its bytes back once, wherever it was moved.
TEST(HeldBodyBudgetTest, SharesUpToTheLimitComeBackOnceWhenTheyEnd) {
    HeldBodyBudget budget(100);
    std::optional<HeldBodyBudget::Share> first = budget.take(60);
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.take(41)) << "over the limit";
    EXPECT_FALSE(budget.take(-1));
    std::optional<HeldBodyBudget::Share> second = budget.take(40);
    ASSERT_TRUE(second);
    EXPECT_EQ(budget.used(), 100);

    HeldBodyBudget::Share moved = std::move(*first);
    first.reset();
    EXPECT_EQ(budget.used(), 100) << "a share moved away gives nothing back";
    moved = std::move(*second);
    EXPECT_EQ(budget.used(), 40) << "the share it replaced ends";
    second.reset();
    moved = HeldBodyBudget::Share();
    EXPECT_EQ(budget.used(), 0);
    EXPECT_TRUE(budget.take(100));
}
