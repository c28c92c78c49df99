#include "core/type_id.h"

#include <gtest/gtest.h>

#include "probe_objects.h"
#include "support/scoped_log.h"

namespace {

TEST(TypeId, NameTableAndMasks) {
  const char* const names[] = {"IDT_NULL", "cont",     "cont_typed",   "r3::mesh",
                               "r2::mesh", "facet",    "r2::wire",     "r3::wire",
                               "r3::cell", "r2::cell", "face",         "r2::edgewire",
                               "r3::edgewire", "edge", "r2::node",     "r3::node"};
  for (int id = 0; id < de::typeIdCount; ++id) {
    EXPECT_EQ(de::typeNameOf(id), names[id]) << id;
    EXPECT_EQ(de::typeIdByName(names[id]), id) << names[id];  // "IDT_NULL" answers 0 too
    EXPECT_EQ(de::typeMaskOf(id), id == 0 ? 0u : 1u << (id - 1)) << id;
  }
  EXPECT_EQ(de::typeMaskOf(IDT_R3_NODE), 16384u);
  EXPECT_EQ(de::typeMaskOf(IDT_R3_CELL), 128u);
  ScopedLog log;
  EXPECT_THROW(de::typeNameOf(16), int);
  EXPECT_THROW(de::typeNameOf(-1), int);
}

TEST(TypeId, LookupByNameIsExact) {
  struct Case {
    const char* name;
    int id;
  };
  const Case cases[] = {{"r3::node", 15}, {"cont", 1},     {"IDT_NULL", 0}, {"R3::NODE", 0},
                        {"", 0},          {"r3::node ", 0}, {"facet", 5},   {"r2::mesh", 4}};
  for (const Case& c : cases) EXPECT_EQ(de::typeIdByName(c.name), c.id) << '"' << c.name << '"';
}

TEST(TypeId, RootAndPoolAnswerTheirIds) {
  DE root;
  EXPECT_EQ(root.typeId(), 0);
  EXPECT_EQ(root.typeMask(), 0u);
  EXPECT_EQ(root.typeName(), "IDT_NULL");
  probe::Pool pool;
  EXPECT_EQ(pool.typeName(), "cont_typed");
}

TEST(TypeId, NameOfAnUnknownIdFailsWithItsTag) {
  struct Stray : DE {
    int typeId() const override { return 99; }
  };
  ScopedLog log;
  Stray stray;
  EXPECT_THROW(stray.typeName(), int);
  ASSERT_EQ(log.captured().size(), 1u);
  EXPECT_NE(log.captured()[0].find("error de.13533371 code-blue"), std::string::npos);
}

TEST(TypeId, NullAndForeignObjectsCastToNull) {
  EXPECT_EQ(de::toNodeR3(nullptr), nullptr);
  EXPECT_EQ(de::toContTypedCell(nullptr), nullptr);
  DE root;
  probe::Pool pool;
  EXPECT_EQ(de::toNodeR3(&root), nullptr);
  EXPECT_EQ(de::toContTypedNodeR3(&pool), nullptr);
  EXPECT_EQ(de::toCell(&pool), nullptr);
}

}  // namespace
