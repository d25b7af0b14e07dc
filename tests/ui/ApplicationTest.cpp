#include "ui/Application.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/events/Timer.h"

namespace {

int argc = 1;
char arg0[] = "ApplicationTest";
char* argv[] = {arg0, nullptr};

// A freed window's caller still reads it: the free comes from the loop,
// after the handler that asked for it; Quit ends the loop.
TEST(Application, FreesComeFromTheLoopAndQuitEndsIt)
{
    TApplication app(argc, argv, 70);
    std::vector<int> order;
    TTimer quit([&] {
        quit.SetInterval(0);
        TApplication::FreeLater([&] { order.push_back(2); });
        order.push_back(1);
        TApplication::FreeLater([&] {
            order.push_back(3);
            TApplication::Quit();
        });
    });
    quit.SetInterval(10);
    app.Exec();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Application, WhatWaitsToBeFreedCanBeFreedWithoutTheLoop)
{
    const TApplication app(argc, argv, 70);
    int freed = 0;
    TApplication::FreeLater([&] { ++freed; });
    EXPECT_EQ(freed, 0);
    TApplication::FreeClosedWindows();
    EXPECT_EQ(freed, 1);
    TApplication::FreeClosedWindows();
    EXPECT_EQ(freed, 1);
}

} // namespace
