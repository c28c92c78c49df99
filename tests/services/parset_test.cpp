/*
 * Checks the Parset store, which keeps int, double and string values in separate maps keyed by
 * case-sensitive names. A getter returns false and leaves its output untouched when the key is
 * absent from its own type's map. Setting a key again overwrites it, getStringData hands back a
 * pointer to the stored characters, and clear empties every map.
 */
#include "services/parset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One name, "h", lives independently in each map: the string lookup fails until a string is set,
// and setting it does not disturb the int.
TEST(Parset, TypesAreIndependentMaps) {
  Parset p;
  p.setInt("h", 3);
  p.setDouble("h", 0.25);
  int i = 0;
  double d = 0;
  std::string s = "untouched";
  ASSERT_TRUE(p.getInt("h", i));
  ASSERT_TRUE(p.getDouble("h", d));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(d, 0.25);
  EXPECT_FALSE(p.getString("h", s));
  EXPECT_EQ(s, "untouched");
  p.setString("h", "text");
  ASSERT_TRUE(p.getString("h", s));
  EXPECT_EQ(s, "text");
  ASSERT_TRUE(p.getInt("h", i));
  EXPECT_EQ(i, 3);
}

TEST(Parset, MissingKeysLeaveOutputsAlone) {
  Parset p;
  p.setInt("method", 1);
  int i = 7;
  double d = 7.5;
  const char* data = "before";
  // "Method" differs from "method" only in case, and "method" exists only as an int, so each
  // lookup misses.
  EXPECT_FALSE(p.getInt("Method", i));  // case matters
  EXPECT_FALSE(p.getDouble("method", d));
  EXPECT_FALSE(p.getStringData("method", data));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d, 7.5);
  EXPECT_STREQ(data, "before");
}

TEST(Parset, SettingAgainOverwrites) {
  Parset p;
  p.setInt("cells", 10);
  p.setInt("cells", 20);
  p.setString("method", "quad");
  p.setString("method", "tet_orto");
  int i = 0;
  std::string s;
  ASSERT_TRUE(p.getInt("cells", i));
  ASSERT_TRUE(p.getString("method", s));
  EXPECT_EQ(i, 20);
  EXPECT_EQ(s, "tet_orto");
}

TEST(Parset, StringDataPointsAtStoredCharacters) {
  Parset p;
  p.setString("error_text", "internal error");
  const char* first = nullptr;
  const char* again = nullptr;
  ASSERT_TRUE(p.getStringData("error_text", first));
  ASSERT_TRUE(p.getStringData("error_text", again));
  EXPECT_STREQ(first, "internal error");
  // Both calls return the same address, so the pointer refers to the stored text rather than to a
  // fresh copy.
  EXPECT_EQ(first, again);  // no copy
  p.setString("error_text", "a longer text than the one before it");
  // After the overwrite the pointer is fetched again before it is read.
  ASSERT_TRUE(p.getStringData("error_text", again));
  EXPECT_STREQ(again, "a longer text than the one before it");
}

TEST(Parset, ClearEmptiesEveryMap) {
  Parset p;
  // Clearing an empty store must not fail.
  p.clear();  // already empty
  p.setInt("a", 1);
  p.setDouble("b", 2);
  p.setString("c", "3");
  p.clear();
  int i = 0;
  double d = 0;
  std::string s;
  const char* data = nullptr;
  EXPECT_FALSE(p.getInt("a", i));
  EXPECT_FALSE(p.getDouble("b", d));
  EXPECT_FALSE(p.getString("c", s));
  EXPECT_FALSE(p.getStringData("c", data));
}

}  // namespace
