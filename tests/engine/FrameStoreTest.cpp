/*
 * Exercises the store that holds the newest camera frame, its preview and the latest failure, with
 * each entry tied to a pipeline number. The tests put frames or failures in, then read them back
 * through zero-length waits and the getters. Buffers are compared by pointer, so a test knows
 * exactly which one the store holds or hands back.
 */
#include "engine/FrameStore.h"

#include <gtest/gtest.h>

namespace {

using Fault = CameraMessages::Fault;

class FrameStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    static GstVideoInfo infoOf(int width, int height)
    {
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
        return info;
    }
    static GstBufferPtr buffer()
    {
        // 16 bytes are far too few for an I420 picture (320x240 needs 115200), so these buffers
        // serve as identities only and their pixels must not be read.
        return GstBufferPtr(gst_buffer_new_allocate(nullptr, 16, nullptr));
    }

    FrameStore store;
};

// A wait never sleeps here (0 ms): it says whether the frame it waits for is there.
TEST_F(FrameStoreTest, AWaitEndsOnAFrameOfItsPipelineAtTheWantedSizeOnly)
{
    EXPECT_FALSE(store.waitForFrame(1, {}, 0));
    const GstBufferPtr frame = buffer();
    // The return value is the buffer that was replaced, so the first put into an empty store gives
    // none.
    EXPECT_FALSE(store.putRaw(frame.get(), infoOf(320, 240), 1));
    EXPECT_TRUE(store.waitForFrame(1, {}, 0));
    EXPECT_TRUE(store.waitForFrame(1, QSize(320, 240), 0));
    EXPECT_FALSE(store.waitForFrame(1, QSize(640, 480), 0));
    EXPECT_FALSE(store.waitForFrame(2, {}, 0));
    EXPECT_EQ(store.newest().buffer.get(), frame.get());
    EXPECT_EQ(store.serial(), 1u);

    store.clearFrames();
    EXPECT_FALSE(store.waitForFrame(1, {}, 0));
    EXPECT_FALSE(store.newest().buffer);
    // Clearing drops the frame but does not turn the serial back: it stays 1 after one put.
    EXPECT_EQ(store.serial(), 1u);
}

TEST_F(FrameStoreTest, TheCamerasJpegFrameIsPreviewAndGrabAtOnce)
{
    QImage preview(8, 8, QImage::Format_RGB32);
    const GstBufferPtr jpeg = buffer();
    // The pair holds the preview and the buffer that were there before, both empty in a new store.
    const auto previous = store.putJpeg(preview, jpeg.get(), QSize(1280, 720), 3);
    EXPECT_TRUE(previous.first.isNull());
    EXPECT_FALSE(previous.second);
    EXPECT_EQ(store.preview(), preview);
    EXPECT_TRUE(store.newest().jpeg);
    EXPECT_TRUE(store.waitForFrame(3, QSize(1280, 720), 0));
    // Decoded pixels after it are no JPEG frame.
    const GstBufferPtr raw = buffer();
    EXPECT_EQ(store.putRaw(raw.get(), infoOf(640, 480), 3).get(), jpeg.get());
    EXPECT_FALSE(store.newest().jpeg);
}

TEST_F(FrameStoreTest, AFailureEndsTheWaitOfItsPipelineAndTheOneThatSaysMostIsKept)
{
    const GstBufferPtr frame = buffer();
    (void)store.putRaw(frame.get(), infoOf(320, 240), 5);
    int reasons = 0;
    auto reasonFor = [&](const char *text) {
        return [&reasons, text] {
            ++reasons;
            return QString::fromUtf8(text);
        };
    };
    store.reportFailure(5, Fault::Other, QStringLiteral("other"), reasonFor("その他"));
    EXPECT_TRUE(store.failedIn(5));
    // The 320x240 frame of pipeline 5 is still stored, yet the failure makes the wait false.
    EXPECT_FALSE(store.waitForFrame(5, {}, 0));
    store.reportFailure(5, Fault::Busy, QStringLiteral("busy"), reasonFor("使用中"));
    // Busy has replaced Other, but NotAnswering does not replace Busy. The reason callback
    // therefore runs twice, for Other and for Busy.
    store.reportFailure(5, Fault::NotAnswering, QStringLiteral("quiet"), reasonFor("応答なし"));
    EXPECT_EQ(store.failure().fault, Fault::Busy);
    EXPECT_EQ(store.failure().systemText, QStringLiteral("busy"));
    EXPECT_EQ(store.failureReason(), QStringLiteral("使用中"));
    EXPECT_EQ(reasons, 2); // the text of a failure not kept is never made

    // A later pipeline's failure replaces it whatever it says.
    store.reportFailure(6, Fault::Other, QStringLiteral("other"), reasonFor("その他"));
    EXPECT_EQ(store.failure().fault, Fault::Other);
    EXPECT_FALSE(store.failedIn(5));
    store.clearFailure();
    EXPECT_FALSE(store.failedIn(6));
}

} // namespace
