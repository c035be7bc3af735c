// The frame slot between the decode thread and the window: who owns each
// picture buffer as pictures are published, taken and handed back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "core/viewer/viewer_shared.hpp"

namespace norvale::viewer {
namespace {

// The decoder's part: each picture is written into the buffer the slot
// handed back last, and the storage it went out in is remembered.
struct Writer {
    ViewerShared& slot;
    Texels buffer;
    std::uint64_t seq = 0;

    const ui_yazilim::Rgba* publish(std::uint8_t value) {
        buffer.assign(4, {value, value, value, 255});
        const ui_yazilim::Rgba* storage = buffer.data();
        slot.publish(buffer, 2, 2, ++seq);
        return storage;
    }
};

TEST(FrameSlot, EachBufferHasOneOwnerAtATime) {
    ViewerShared slot;
    Writer writer{slot, {}};
    EXPECT_FALSE(slot.take_picture({}));

    const auto* first = writer.publish(1);
    EXPECT_EQ(writer.buffer.capacity(), 0U) << "nothing to hand back before the first picture";
    const auto copy = slot.copy_picture();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->texels.data(), first) << "a copy is a copy";

    auto taken = slot.take_picture({});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->texels.data(), first) << "taking moves the writer's buffer out";
    EXPECT_EQ(taken->texels, Texels(4, {1, 1, 1, 255}));
    EXPECT_EQ(taken->seq, 1U);
    EXPECT_FALSE(slot.take_picture({})) << "a taken picture is not taken twice";
    EXPECT_FALSE(slot.copy_picture());

    // While the taker holds the first buffer, the writer never gets it.
    const auto* second = writer.publish(2);
    EXPECT_EQ(writer.buffer.capacity(), 0U);
    writer.publish(3);
    EXPECT_EQ(writer.buffer.data(), second) << "an untaken picture's buffer goes back to the writer";
    EXPECT_EQ(slot.frame_seq(), 3U);

    // The newest picture is the one taken; the first buffer, handed back,
    // is the writer's next once the slot has no untaken picture to return.
    taken = slot.take_picture(std::move(taken->texels));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->texels, Texels(4, {3, 3, 3, 255}));
    EXPECT_EQ(taken->seq, 3U);
    writer.publish(4);
    EXPECT_EQ(writer.buffer.data(), first);
}

TEST(FrameSlot, KeepsAFewSparesAndNoEmptyOnes) {
    ViewerShared slot;
    EXPECT_FALSE(slot.take_picture({}));  // an empty spare is no buffer
    std::set<const ui_yazilim::Rgba*> handed;
    for (int i = 0; i < 5; ++i) {
        Texels spare(4);
        handed.insert(spare.data());
        EXPECT_FALSE(slot.take_picture(std::move(spare)));
    }
    // Each publish into an emptied slot hands back one spare, while any last.
    std::size_t returned = 0;
    for (int i = 0; i < 5; ++i) {
        Texels picture(4);
        slot.publish(picture, 2, 2, 1);
        if (picture.capacity() != 0) {
            EXPECT_TRUE(handed.contains(picture.data()));
            ++returned;
        }
        ASSERT_TRUE(slot.take_picture({}));
    }
    EXPECT_EQ(returned, kept_spare_buffers);
}

}  // namespace
}  // namespace norvale::viewer
