/*
 * Tests the type-id tables: every name maps back to its id, out-of-range ids and unknown type ids
 * are refused with a thrown int, the masks of a few hashed types are checked, name lookup must
 * match exactly, and checked casts return null for null and foreign objects.
 */
#include "core/type_id.h"

#include <gtest/gtest.h>

#include "probe_objects.h"
#include "support/scoped_log.h"

namespace {

// The names themselves show in messages and on the objects (type_cast_test);
// here every name must lead back to its own id.
TEST(TypeId, EveryNameLeadsBackToItsId) {
  for (int id = 0; id < de::typeIdCount; ++id) EXPECT_EQ(de::typeIdByName(de::typeNameOf(id)), id) << id;
  ScopedLog log;
  // Both 16 and -1 are rejected.
  EXPECT_THROW(de::typeNameOf(16), int);
  EXPECT_THROW(de::typeNameOf(-1), int);
}

// The masks that the spatial hashes accept elements by.
TEST(TypeId, MasksOfHashedElements) {
  EXPECT_EQ(de::typeMaskOf(IDT_NULL), 0u);
  // For these ids the mask is 1 << (id - 1): id 8 gives 128, id 10 gives 512 and id 15 gives
  // 16384.
  EXPECT_EQ(de::typeMaskOf(IDT_R3_CELL), 128u);
  EXPECT_EQ(de::typeMaskOf(IDT_FACE), 512u);
  EXPECT_EQ(de::typeMaskOf(IDT_R3_NODE), 16384u);
}

TEST(TypeId, LookupByNameIsExact) {
  struct Case {
    const char* name;
    int id;
  };
  // Unknown names, a changed case, the empty string and a trailing space all give 0, the same id
  // as "IDT_NULL".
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
    // An id outside the table makes typeName throw and log exactly one tagged line.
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
  // A probe pool is a container, but not the one either cast looks for, so both casts return null.
  EXPECT_EQ(de::toContTypedNodeR3(&pool), nullptr);
  EXPECT_EQ(de::toCell(&pool), nullptr);
}

}  // namespace
