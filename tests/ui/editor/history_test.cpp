/*
 * Checks the in-memory History as a position moving over a list of commands. The tracker rests at
 * 0 and counts down into the past: with A, B and C recorded, -1 is C and -3 is A. Each test hands
 * walk a table of events, and the state carries over from step to step, so the order of the rows
 * matters.
 */
#include "ui/editor/history.h"

#include <gtest/gtest.h>

using sqlpane::ui::History;

namespace {

struct Step {
    char event;       // 'U' up, 'D' down, 'R' a successful run of `text`
    const char* text; // for 'R': the command; else the entry shown, "" for none
    int tracker;      // the position afterwards
};

void walk(History& history, std::initializer_list<Step> steps) {
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << ++n << " " << s.event);
        if (s.event == 'R') {
            history.record(QString::fromUtf8(s.text));
        } else {
            // A move that goes nowhere returns nullopt, which becomes "" to match the table.
            const auto shown = s.event == 'U' ? history.up() : history.down();
            EXPECT_EQ(shown.value_or(QString()).toStdString(), s.text);
        }
        EXPECT_EQ(history.tracker(), s.tracker);
    }
}

} // namespace

TEST(History, WalksBothWaysAndStopsAtEitherEnd) {
    History h;
    walk(h, {{'U', "", 0},
             {'D', "", 0}, // empty: nowhere to go
             {'R', "A", 0},
             {'R', "B", 0},
             {'R', "C", 0},
             {'D', "", 0}, // resting: down does nothing
             {'U', "C", -1},
             {'U', "B", -2},
             {'U', "A", -3},
             {'U', "", -3},
             {'D', "B", -2},
             {'D', "C", -1},
             {'D', "", -1}});
    EXPECT_EQ(h.prev_commands_list(), (QStringList{"A", "B", "C"}));
}

// Running "same" from position -2 appends a second copy and returns the tracker to 0.
TEST(History, ARunRestsThePositionAndKeepsRepeats) {
    History h;
    walk(h, {{'R', "same", 0},
             {'R', "other", 0},
             {'U', "other", -1},
             {'U', "same", -2},
             {'R', "same", 0},
             {'U', "same", -1},
             {'U', "other", -2},
             {'U', "same", -3},
             {'U', "", -3}});
    EXPECT_EQ(h.prev_commands_list(), (QStringList{"same", "other", "same"}));
}
