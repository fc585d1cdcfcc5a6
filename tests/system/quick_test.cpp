#include "system/quick.h"

#include <gtest/gtest.h>

TEST(Quick, TheWayBackIntoAGameLeadsTheItemsOnlyWhileOneRuns) {
    using Q = QuickItem;
    const std::vector<Q> rest = {Q::Home,     Q::Library, Q::Volume,  Q::Fullscreen, Q::DisplaySettings, Q::ControllerSettings,
                                 Q::Settings, Q::Minimise, Q::Sleep, Q::Restart,    Q::ShutDown,        Q::Exit};
    EXPECT_EQ(quick_menu_items(std::nullopt), rest);

    std::vector<Q> with_game = rest;
    with_game.insert(with_game.begin(), Q::BackToGame);
    EXPECT_EQ(quick_menu_items(RunningGame{FolderWatch{}}), with_game);
}
