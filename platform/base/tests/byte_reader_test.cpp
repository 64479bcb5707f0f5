/*
 * Checks fixed-order loads and stores on raw bytes, and the bounded reader that walks a buffer
 * with them. The tests share one array whose bytes all differ, so a swapped or shifted read shows
 * in the value. The reader's failure is a lasting state: a read returns zero or null when it does
 * not fit, and callers may check ok() once after a run of reads.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

const uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

TEST(ByteLoads, NameTheByteOrder) {
    EXPECT_EQ(base::be16(kBytes), 0x1234u);
    EXPECT_EQ(base::le16(kBytes), 0x3412u);
    EXPECT_EQ(base::be24(kBytes), 0x123456u);
    EXPECT_EQ(base::be32(kBytes), 0x12345678u);
    EXPECT_EQ(base::le32(kBytes), 0x78563412u);
    EXPECT_EQ(base::be64(kBytes), 0x123456789ABCDEF0ull);
    EXPECT_EQ(base::le64(kBytes), 0xF0DEBC9A78563412ull);
    // High bits survive: no sign extension through int promotion.
    const uint8_t high[] = {0xFF, 0xFE, 0xFD, 0xFC};
    EXPECT_EQ(base::be32(high), 0xFFFEFDFCu);
    EXPECT_EQ(base::le32(high), 0xFCFDFEFFu);
    EXPECT_EQ(base::be16(high), 0xFFFEu);
}

TEST(ByteStores, RoundTripThroughTheLoads) {
    uint8_t b[4];
    base::put_be32(b, 0xA1B2C3D4u);
    // The first byte is checked too, since a store and a load with the same wrong order would
    // still round-trip.
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(base::be32(b), 0xA1B2C3D4u);
    base::put_le32(b, 0xA1B2C3D4u);
    EXPECT_EQ(b[0], 0xD4);
    EXPECT_EQ(base::le32(b), 0xA1B2C3D4u);
    base::put_be16(b, 0xBEEF);
    EXPECT_EQ(base::be16(b), 0xBEEF);
    base::put_le16(b, 0xBEEF);
    EXPECT_EQ(base::le16(b), 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
}

TEST(ByteReader, ReadsInOrderWithinBounds) {
    base::ByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(r.u8(), 0x12);
    EXPECT_EQ(r.be16(), 0x3456);
    EXPECT_EQ(r.le16(), 0x9A78);
    // 1 + 2 + 2 of the 8 bytes are used, which leaves exactly the 3 that be24 takes.
    EXPECT_EQ(r.remaining(), 3u);
    EXPECT_EQ(r.be24(), 0xBCDEF0u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ReadPastTheEndFailsForGood) {
    struct Case {
        const char* what;
        size_t size;
        void (*read)(base::ByteReader&);
    };
    // Each read asks for one byte more than the reader holds.
    const Case cases[] = {
        {"be32 of 3", 3, [](base::ByteReader& r) { EXPECT_EQ(r.be32(), 0u); }},
        {"le32 of 3", 3, [](base::ByteReader& r) { EXPECT_EQ(r.le32(), 0u); }},
        {"be16 of 1", 1, [](base::ByteReader& r) { EXPECT_EQ(r.be16(), 0u); }},
        {"le64 of 7", 7, [](base::ByteReader& r) { EXPECT_EQ(r.le64(), 0u); }},
        {"bytes of 9", 8, [](base::ByteReader& r) { EXPECT_EQ(r.bytes(9), nullptr); }},
        {"skip of 9", 8, [](base::ByteReader& r) { EXPECT_FALSE(r.skip(9)); }},
        {"u8 of 0", 0, [](base::ByteReader& r) { EXPECT_EQ(r.u8(), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base::ByteReader r(kBytes, c.size);
        c.read(r);
        EXPECT_FALSE(r.ok());
        // A failed read gives up the rest as well: after be32 of 3 bytes, 0 remain, not 3.
        EXPECT_EQ(r.remaining(), 0u);
        // Once failed, even a read that would fit yields nothing.
        EXPECT_EQ(r.u8(), 0u);
        EXPECT_FALSE(r.ok());
    }
}

TEST(ByteReader, HugeCountDoesNotWrap) {
    base::ByteReader r(kBytes, sizeof kBytes);
    // Moves the position to 1, so that adding SIZE_MAX to it would wrap to 0 and pass a bounds
    // check made on the sum.
    r.u8();
    EXPECT_EQ(r.bytes(SIZE_MAX), nullptr);
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, NullDataIsEmpty) {
    // The claimed size of 100 is ignored when the pointer is null.
    base::ByteReader r(nullptr, 100);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.u8(), 0u);
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, SubReaderIsBoundedByItsLength) {
    base::ByteReader r(kBytes, sizeof kBytes);
    // Taking the item moves the parent past all 3 bytes at once, however much of the item is read
    // later.
    base::ByteReader item = r.sub(3);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(item.be16(), 0x1234);
    EXPECT_EQ(item.be16(), 0u);  // the item ends after 3 bytes, the parent does not
    EXPECT_FALSE(item.ok());
    EXPECT_EQ(r.u8(), 0x78);

    // The parent stands at 4 with 4 bytes left, so a sub-reader of 5 fails, and the parent with
    // it.
    base::ByteReader too_long = r.sub(5);
    EXPECT_FALSE(too_long.ok());
    EXPECT_FALSE(r.ok());
}

}  // namespace
