#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/host/capture_flow.hpp"
#include "core/host/rate_control.hpp"
#include "core/host/video_flow.hpp"
#include "tests/support/recording_capturer.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(VideoFlowTest, QualityBitratesAndFrameRateRange) {
    EXPECT_EQ(quality_bitrates(proto::Quality::Speed), (QualityBitrates{1'500'000, 300'000, 3'000'000}));
    EXPECT_EQ(quality_bitrates(proto::Quality::Balanced), (QualityBitrates{5'000'000, 600'000, 15'000'000}));
    EXPECT_EQ(quality_bitrates(proto::Quality::High), (QualityBitrates{12'000'000, 1'500'000, 50'000'000}));

    for (auto [wish, used] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 5}, {4, 5}, {5, 5}, {60, 60}, {120, 120}, {121, 120}, {500, 120}}) {
        EXPECT_EQ(clamp_frame_rate(wish), used) << wish;
    }
}

TEST(VideoFlowTest, NewStreamAsksForKeyFrameAndStartsUncongested) {
    const VideoFlowState flow(quality_bitrates(proto::Quality::High).start);
    EXPECT_EQ(flow.bitrate.load(), 12'000'000u);
    EXPECT_EQ(flow.in_flight_limit.load(), 4u);
    EXPECT_TRUE(flow.keyframe_request.load());
    EXPECT_FALSE(flow.stop.load());
    EXPECT_EQ(flow.sent_seq.load() + flow.acked_seq.load() + flow.congestion_count.load(), 0u);
}

TEST(VideoFlowTest, FrameAckRaisesButNeverLowersNorPassesSentFrames) {
    VideoFlowState flow(1);
    flow.sent_seq = 10;
    struct Step {
        std::uint64_t ack;
        std::uint64_t acked_after;
    };
    for (const Step& s : {Step{4, 4}, Step{7, 7}, Step{5, 7}, Step{10, 10}}) {
        note_frame_ack(flow, s.ack);
        EXPECT_EQ(flow.acked_seq.load(), s.acked_after) << s.ack;
    }

    // An ack left over from the previous stream, far above anything this one
    // sent: it counts only up to the frames sent, so the frames that follow
    // are still counted in flight.
    VideoFlowState restarted(1);
    restarted.sent_seq = 2;
    note_frame_ack(restarted, 5000);
    EXPECT_EQ(restarted.acked_seq.load(), 2u);
    restarted.sent_seq = 6;
    EXPECT_EQ(in_flight(restarted.sent_seq, restarted.acked_seq), 4u);

    EXPECT_EQ(in_flight(3, 9), 0u);
}

TEST(RateControlTest, InFlightLimitFollowsRoundTrip) {
    struct Case {
        std::chrono::nanoseconds rtt;
        std::uint32_t fps;
        std::uint32_t limit;
    };
    for (const Case& c :
         {Case{50ms, 60, 6}, Case{300ms, 60, 15}, Case{16ms, 60, 3}, Case{16999us, 60, 3}, Case{17ms, 60, 4},
          Case{50ms, 30, 4}, Case{200ms, 60, 15}, Case{1s, 60, 15}, Case{0ms, 120, 3}}) {
        EXPECT_EQ(in_flight_limit(c.rtt, c.fps), c.limit) << c.rtt.count() << " ns at " << c.fps;
    }
}

// Drives one stream's timer tick by tick over a steady clock it controls.
class RateTimerFixture {
public:
    explicit RateTimerFixture(proto::Quality quality, std::uint32_t fps = 60)
        : bitrates_(quality_bitrates(quality)),
          flow_(bitrates_.start),
          config_{.fps = fps, .min_bitrate = bitrates_.minimum, .max_bitrate = bitrates_.maximum},
          state_(now_) {}

    std::uint32_t tick(std::chrono::nanoseconds rtt = 30ms) {
        now_ += rate_timer_period;
        rate_timer_tick(flow_, state_, config_, rtt, now_);
        return flow_.bitrate.load();
    }
    std::vector<std::uint32_t> ticks(int n, std::chrono::nanoseconds rtt = 30ms) {
        std::vector<std::uint32_t> rates;
        for (int i = 0; i < n; ++i) {
            rates.push_back(tick(rtt));
        }
        return rates;
    }
    VideoFlowState& flow() { return flow_; }

private:
    QualityBitrates bitrates_;
    VideoFlowState flow_;
    RateTimerConfig config_;
    RateClock::time_point now_{};
    RateTimerState state_;
};

TEST(RateControlTest, CalmConnectionRaisesByTwelvePercentAfterTheCalmPeriod) {
    RateTimerFixture balanced(proto::Quality::Balanced);
    EXPECT_THAT(balanced.ticks(14),
                ElementsAre(5'000'000, 5'000'000, 5'000'000,  // 0.4, 0.8 and 1.2 s: still calm period
                            5'600'000, 6'272'000, 7'024'640, 7'867'596, 8'811'707, 9'869'111, 11'053'404, 12'379'812,
                            13'865'389, 15'000'000, 15'000'000));
    EXPECT_EQ(balanced.flow().in_flight_limit.load(), 4u);  // 30 ms at 60 fps

    RateTimerFixture speed(proto::Quality::Speed);
    EXPECT_THAT(speed.ticks(10), ElementsAre(1'500'000, 1'500'000, 1'500'000, 1'680'000, 1'881'600, 2'107'392,
                                             2'360'279, 2'643'512, 2'960'733, 3'000'000));
}

TEST(RateControlTest, OneCongestionEpisodeLowersOnceAndRestartsTheCalmPeriod) {
    RateTimerFixture timer(proto::Quality::Balanced);
    timer.ticks(5);  // 5'600'000, 6'272'000 after the calm period
    timer.flow().congestion_count.fetch_add(1);
    timer.flow().congestion_count.fetch_add(1);  // a second episode within the same period
    EXPECT_EQ(timer.tick(), 4'704'000u);         // 6'272'000 × 0.75, once
    EXPECT_THAT(timer.ticks(4), ElementsAre(4'704'000, 4'704'000, 4'704'000, 5'268'480));
}

TEST(RateControlTest, GrowingRoundTripLowersTheBitrate) {
    RateTimerFixture timer(proto::Quality::Balanced);
    timer.tick(50ms);                          // lowest round trip so far
    EXPECT_EQ(timer.tick(140ms), 5'000'000u);  // not above 2 × 50 + 40 ms
    EXPECT_EQ(timer.tick(141ms), 3'750'000u);
    EXPECT_EQ(timer.flow().in_flight_limit.load(), 11u);  // 141 × 60 / 1000 = 8, + 3
}

TEST(RateControlTest, BitrateStaysWithinTheQualityRange) {
    RateTimerFixture timer(proto::Quality::Speed);
    std::vector<std::uint32_t> rates;
    for (int i = 0; i < 8; ++i) {
        timer.flow().congestion_count.fetch_add(1);
        rates.push_back(timer.tick());
    }
    EXPECT_THAT(rates, ElementsAre(1'125'000, 843'750, 632'812, 474'609, 355'956, 300'000, 300'000, 300'000));
    for (std::uint32_t rate : timer.ticks(40)) {
        EXPECT_GE(rate, 300'000u);
        EXPECT_LE(rate, 3'000'000u);
    }
    EXPECT_EQ(timer.flow().bitrate.load(), 3'000'000u);
}

TEST(RateControlTest, ProductsAreLimitedToTheThirtyTwoBitRange) {
    RateTimerState state(RateClock::time_point{});
    const RateTimerConfig unbounded{.fps = 60, .min_bitrate = 0, .max_bitrate = 4'294'967'295u};
    const RateDecision raised = rate_step(state, unbounded, 4'000'000'000u, 0, 30ms, RateClock::time_point{} + 2s);
    EXPECT_EQ(raised.bitrate, 4'294'967'295u);
}

class CaptureFlowTest : public ::testing::Test {
protected:
    CaptureFlowTest() : flow(600'000), mine(600'000), capturer(script) {}

    PassVerdict pass() { return apply_flow_signals(flow, mine, capturer); }
    std::vector<std::string> calls_of_pass() {
        script->clear_calls();
        EXPECT_EQ(pass(), PassVerdict::capture);
        return script->calls();
    }

    VideoFlowState flow;
    CaptureFlow mine;
    std::shared_ptr<testing::CapturerScript> script = std::make_shared<testing::CapturerScript>();
    testing::RecordingCapturer capturer;
};

TEST_F(CaptureFlowTest, KeyFrameRequestsReachTheCapturerOncePerPass) {
    EXPECT_THAT(calls_of_pass(), ElementsAre("request_keyframe"));  // every stream starts with one
    EXPECT_THAT(calls_of_pass(), IsEmpty());

    flow.keyframe_request = true;
    flow.keyframe_request = true;  // two requests before the next pass
    EXPECT_THAT(calls_of_pass(), ElementsAre("request_keyframe"));
    EXPECT_THAT(calls_of_pass(), IsEmpty());
}

TEST_F(CaptureFlowTest, OnlyAChangedBitrateReachesTheCapturer) {
    flow.keyframe_request = false;
    EXPECT_THAT(calls_of_pass(), IsEmpty());  // the bitrate it was opened with
    flow.bitrate = 450'000;
    EXPECT_THAT(calls_of_pass(), ElementsAre("set_bitrate 450000"));
    EXPECT_THAT(calls_of_pass(), IsEmpty());
}

TEST_F(CaptureFlowTest, CongestionTransitionsAreReportedAndEntriesCounted) {
    flow.keyframe_request = false;
    struct Step {
        std::uint64_t sent;
        std::uint64_t acked;
        std::vector<std::string> calls;
        std::uint32_t episodes;
        std::chrono::milliseconds timeout;
    };
    const std::vector<Step> steps = {
        {9, 6, {}, 0, 30ms},                      // 3 in flight, limit 4
        {10, 6, {"set_congested true"}, 1, 5ms},  // 4 ≥ 4
        {11, 6, {}, 1, 5ms},                      // still congested: no second episode
        {11, 8, {"set_congested false"}, 1, 30ms},
        {12, 8, {"set_congested true"}, 2, 5ms},
        {12, 20, {"set_congested false"}, 2, 30ms},  // acked beyond sent counts as none in flight
    };
    for (const Step& s : steps) {
        flow.sent_seq = s.sent;
        flow.acked_seq = s.acked;
        EXPECT_EQ(calls_of_pass(), s.calls) << s.sent << "/" << s.acked;
        EXPECT_EQ(flow.congestion_count.load(), s.episodes) << s.sent << "/" << s.acked;
        EXPECT_EQ(next_frame_timeout(mine), s.timeout) << s.sent << "/" << s.acked;
    }
}

TEST_F(CaptureFlowTest, StoppedStreamEndsThePassWithoutTouchingTheCapturer) {
    flow.bitrate = 1;
    flow.sent_seq = 100;
    flow.stop = true;
    EXPECT_EQ(pass(), PassVerdict::stop);
    EXPECT_THAT(script->calls(), IsEmpty());
    EXPECT_TRUE(flow.keyframe_request.load());  // still pending for nobody
}

}  // namespace
}  // namespace norvale::host
