// Runs the C caller of c_view_calls.c: the public headers compile as C and the
// procedure tables work on their own.
#include <gtest/gtest.h>

extern "C" int tvl_c_settings_round_trip(void);
extern "C" int tvl_c_render_presets(void);
extern "C" int tvl_c_event_layout(void);
extern "C" int tvl_c_application_poll(void);

TEST(CView, SettingsThroughTheProcedureTable) { EXPECT_EQ(tvl_c_settings_round_trip(), 0); }
TEST(CView, RenderPresetsThroughTheProcedureTable) { EXPECT_EQ(tvl_c_render_presets(), 0); }
TEST(CView, EventRecordLayoutSeenFromC) { EXPECT_EQ(tvl_c_event_layout(), 0); }
TEST(CView, ApplicationThroughTheProcedureTable) { EXPECT_EQ(tvl_c_application_poll(), 0); }
