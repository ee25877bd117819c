// The audio ring over the headless wave output: buffer sizes, counts, back-pressure, failures,
// and the fitting of a frame's samples to the length the device plays.
#include "frontend/audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless/wave_out_headless.h"

namespace {

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioClose();
    HeadlessWaveConfigure({});
    AudioWaveOut = &HeadlessWaveOut;
    AudioBufferCount = 64;
    TargetFps = 60;
  }
  void TearDown() override {
    AudioClose();
    HeadlessWaveConfigure({});
  }
};

struct SizeCase {
  uint32_t rate, channels;
  int32_t fps;
  uint32_t bytes;  // what the device plays per buffer
};

class AudioSizeTest : public AudioTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AudioSizeTest, BufferLengthFollowsRateAndPace) {
  const SizeCase c = GetParam();
  TargetFps = c.fps;
  ASSERT_EQ(AudioOpen(c.rate, c.channels), 0);
  ASSERT_NE(AudioCurrentBuffer(), nullptr);
  EXPECT_EQ(Audio.AudioHeaders[0].dwBufferLength, c.bytes);
  EXPECT_EQ(Audio.AudioHeaders[63].dwBufferLength, c.bytes);
  // Room for a PAL frame even when the device plays fewer samples.
  EXPECT_GE(Audio.BufferSamples, c.rate / 50);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioSizeTest,
                         ::testing::Values(SizeCase{22050, 2, 60, 367 * 4},
                                           SizeCase{22050, 1, 60, 367 * 2},
                                           SizeCase{8000, 1, 60, 133 * 2},
                                           SizeCase{44100, 2, 60, 735 * 4},
                                           SizeCase{22050, 1, 30, 735 * 2}));

TEST_F(AudioTest, OpenTwiceKeepsTheFirstRing) {
  ASSERT_EQ(AudioOpen(22050, 2), 0);
  int16_t* first = AudioCurrentBuffer();
  ASSERT_EQ(AudioSubmit(), 0);
  EXPECT_EQ(AudioOpen(8000, 1), 0);
  EXPECT_EQ(Audio.AudioHeaders[0].dwBufferLength, 367u * 4);
  EXPECT_EQ(Audio.AudioIndex, 1u);
  EXPECT_NE(AudioCurrentBuffer(), first);
}

TEST_F(AudioTest, IndexWrapsAroundTheRing) {
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  int16_t* first = AudioCurrentBuffer();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(AudioSubmit(), 0);
  EXPECT_EQ(Audio.AudioIndex, 0u);
  EXPECT_EQ(AudioCurrentBuffer(), first);
  EXPECT_EQ(HeadlessWaveBuffersPlayed(), 64u);
}

TEST_F(AudioTest, PocketPcRingHas512Buffers) {
  AudioBufferCount = 512;
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(AudioSubmit(), 0);
  EXPECT_EQ(Audio.AudioIndex, 511u);
  ASSERT_EQ(AudioSubmit(), 0);
  EXPECT_EQ(Audio.AudioIndex, 0u);
}

// The ring holds count - 1 frames ahead of the device; the next submit waits for a buffer.
TEST_F(AudioTest, SubmitBlocksWhileTheRingIsFull) {
  HeadlessWaveSettings().HoldBuffers = true;
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  for (int i = 0; i < 63; ++i) ASSERT_EQ(AudioSubmit(), 0);
  EXPECT_EQ(HeadlessWaveQueued(), 63u);

  std::atomic<bool> returned{false};
  std::thread submitter([&] {
    AudioSubmit();
    returned = true;
  });
  // The 64th buffer is queued, then the submitter waits on the semaphore.
  while (HeadlessWaveQueued() < 64) std::this_thread::yield();
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(HeadlessWaveComplete(1), 1u);
  submitter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(HeadlessWaveQueued(), 63u);
  // The buffer handed out next is the one the device just returned.
  EXPECT_EQ(Audio.AudioIndex, 0u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(AudioCurrentBuffer()), Audio.AudioHeaders[0].lpData);
}

TEST_F(AudioTest, CloseWithQueuedBuffersStopsAtOnce) {
  HeadlessWaveSettings().HoldBuffers = true;
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(AudioSubmit(), 0);
  AudioClose();
  EXPECT_EQ(HeadlessWaveQueued(), 0u);
  EXPECT_EQ(HeadlessWaveBuffersPlayed(), 0u);
  EXPECT_FALSE(HeadlessWaveIsOpen());
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
  AudioClose();  // safe when closed
  // Reopening starts with a fresh, zeroed ring at index 0.
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  EXPECT_EQ(Audio.AudioIndex, 0u);
  for (uint32_t i = 0; i < Audio.BufferSamples; ++i) ASSERT_EQ(AudioCurrentBuffer()[i], 0);
}

TEST_F(AudioTest, NoDeviceMeansSilentPlay) {
  HeadlessWaveSettings().FailOpen = true;
  EXPECT_EQ(AudioOpen(22050, 2), 0);
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
  EXPECT_EQ(AudioSubmit(), 1);
  AudioWaveOut = nullptr;
  EXPECT_EQ(AudioOpen(22050, 2), 0);
  EXPECT_EQ(AudioCurrentBuffer(), nullptr);
}

TEST_F(AudioTest, RefusedWriteHandsTheSameBufferOutAgain) {
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  int16_t* first = AudioCurrentBuffer();
  HeadlessWaveSettings().FailWrite = true;
  EXPECT_EQ(AudioSubmit(), 1);
  EXPECT_EQ(AudioCurrentBuffer(), first);
  HeadlessWaveSettings().FailWrite = false;
  EXPECT_EQ(AudioSubmit(), 0);
  EXPECT_NE(AudioCurrentBuffer(), first);
}

TEST_F(AudioTest, OnlyDoneMessagesReleaseABuffer) {
  HeadlessWaveSettings().HoldBuffers = true;
  ASSERT_EQ(AudioOpen(8000, 1), 0);
  for (int i = 0; i < 63; ++i) ASSERT_EQ(AudioSubmit(), 0);
  AudioDone(kWomOpen);
  AudioDone(kWomClose);
  EXPECT_FALSE(Audio.AudioSemaphore->try_acquire());
  AudioDone(kWomDone);
  EXPECT_TRUE(Audio.AudioSemaphore->try_acquire());
  Audio.AudioSemaphore->release();
}

// A PAL frame at 22050 Hz is 441 sample frames; paced at 60 the device plays 367 per buffer.
// Fitted, every frame plays whole: a ramp written across two frames comes out continuous,
// with its ends where they were.
TEST_F(AudioTest, PalFrameFitsTheBufferWithoutDropsOrRepeats) {
  std::vector<int16_t> played;
  HeadlessWaveSettings().Capture = &played;
  ASSERT_EQ(AudioOpen(22050, 2), 0);
  ASSERT_EQ(Audio.FrameSamples, 367u);
  int16_t next = 0;
  for (int frame = 0; frame < 2; ++frame) {
    int16_t* b = AudioCurrentBuffer();
    for (uint32_t i = 0; i < 441; ++i) {
      b[2 * i] = static_cast<int16_t>(next + static_cast<int16_t>(i) * 10);
      b[2 * i + 1] = static_cast<int16_t>(-b[2 * i]);
    }
    next = static_cast<int16_t>(next + 4410);
    AudioFitFrame(b, 441);
    ASSERT_EQ(AudioSubmit(), 0);
  }
  ASSERT_EQ(played.size(), 2u * 367 * 2);
  for (int frame = 0; frame < 2; ++frame) {
    const int16_t* f = played.data() + frame * 367 * 2;
    EXPECT_EQ(f[0], frame * 4410);
    EXPECT_EQ(f[366 * 2], frame * 4410 + 4400);
    for (uint32_t i = 1; i < 367; ++i) {
      const int step = f[2 * i] - f[2 * (i - 1)];
      ASSERT_GE(step, 11) << i;  // 4400 / 366 = 12.02: never repeats, never jumps
      ASSERT_LE(step, 13) << i;
      ASSERT_EQ(f[2 * i + 1], -f[2 * i]);
    }
  }
}

// Paced at a limit of 30, an NTSC frame of 367 sample frames is stretched over the 735 the
// device plays instead of leaving a silent half.
TEST_F(AudioTest, FrameStretchesToAFrameRateLimit) {
  TargetFps = 30;
  ASSERT_EQ(AudioOpen(22050, 1), 0);
  ASSERT_EQ(Audio.FrameSamples, 735u);
  int16_t* b = AudioCurrentBuffer();
  for (uint32_t i = 0; i < 367; ++i) b[i] = 1000;
  AudioFitFrame(b, 367);
  for (uint32_t i = 0; i < 735; ++i) ASSERT_EQ(b[i], 1000) << i;
}

TEST_F(AudioTest, FitLeavesAMatchingFrameAlone) {
  ASSERT_EQ(AudioOpen(22050, 1), 0);
  int16_t* b = AudioCurrentBuffer();
  for (uint32_t i = 0; i < 367; ++i) b[i] = static_cast<int16_t>(i * 7);
  AudioFitFrame(b, 367);
  for (uint32_t i = 0; i < 367; ++i) ASSERT_EQ(b[i], static_cast<int16_t>(i * 7));
  // A count larger than the buffer can hold is not trusted.
  AudioFitFrame(b, Audio.BufferSamples + 1);
  EXPECT_EQ(b[366], static_cast<int16_t>(366 * 7));
}

}  // namespace
