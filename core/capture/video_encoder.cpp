#include "core/capture/video_encoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace norvale::capture {
namespace {

constexpr unsigned kMaxLongSide = 3840;
constexpr unsigned kMaxShortSide = 2160;

void destroy_encoder(ISVCEncoder* encoder) {
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
}

Error openh264_error(std::string_view call, long code) {
    return Error(fmt::format("OpenH264 {} failed ({})", call, code));
}

}  // namespace

unsigned encoder_thread_count(unsigned processors) { return processors == 0 ? 2 : std::min(processors, 4u); }

Result<VideoEncoder> VideoEncoder::create(unsigned width, unsigned height, std::uint32_t max_fps,
                                          std::uint32_t bitrate) {
    ISVCEncoder* raw = nullptr;
    const int rc = WelsCreateSVCEncoder(&raw);
    if (rc != 0 || raw == nullptr) return fail(openh264_error("WelsCreateSVCEncoder", rc));
    return VideoEncoder(EncoderInstance(raw, destroy_encoder), width, height, max_fps, bitrate,
                        encoder_thread_count(std::thread::hardware_concurrency()));
}

VideoEncoder::VideoEncoder(EncoderInstance instance, unsigned width, unsigned height, std::uint32_t max_fps,
                           std::uint32_t bitrate, unsigned threads)
    : instance_(std::move(instance)),
      initial_bitrate_(bitrate),
      threads_(threads),
      width_(width),
      height_(height),
      max_fps_(max_fps),
      bitrate_(bitrate) {}

SEncParamExt VideoEncoder::parameters(int width, int height) const {
    SEncParamExt p{};
    instance_->GetDefaultParams(&p);
    const auto fps = static_cast<float>(max_fps_);
    const auto rate = static_cast<int>(initial_bitrate_);
    p.iUsageType = SCREEN_CONTENT_REAL_TIME;
    p.iPicWidth = width;
    p.iPicHeight = height;
    p.iTargetBitrate = rate;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = fps;
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = fps;
    layer.iSpatialBitrate = rate;
    layer.iMaxSpatialBitrate = rate;
    layer.uiProfileIdc = PRO_BASELINE;
    // OpenH264 spreads a picture over its threads slice by slice, so one slice
    // per thread; load balancing stays off because it moves the slice borders
    // by measured time, and the same pictures must give the same stream.
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = threads_;
    p.bUseLoadBalancing = false;
    p.iComplexityMode = LOW_COMPLEXITY;
    p.uiIntraPeriod = 0;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bEnableFrameSkip = true;
    p.iMaxQp = 51;
    p.iMinQp = 0;
    p.bEnableLongTermReference = false;
    p.iLtrMarkPeriod = 30;
    p.iMultipleThreadIdc = static_cast<unsigned short>(threads_);
    p.iLoopFilterDisableIdc = 0;
    p.bEnableDenoise = false;
    p.bEnableBackgroundDetection = true;
    p.bEnableAdaptiveQuant = true;
    p.bEnableSceneChangeDetect = true;
    return p;
}

Result<void> VideoEncoder::initialise(int width, int height) {
    const auto longer = static_cast<unsigned>(std::max(width, height));
    const auto shorter = static_cast<unsigned>(std::min(width, height));
    if (longer > kMaxLongSide || shorter > kMaxShortSide) {
        return fail("Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
    }
    if (initial_bitrate_ > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return fail(fmt::format("bit rate {} too high for OpenH264", initial_bitrate_));
    }
    SEncParamExt p = parameters(width, height);
    if (!initialised_size_) {
        if (const int rc = instance_->InitializeExt(&p); rc != 0) return fail(openh264_error("InitializeExt", rc));
        int trace = 0;
        if (const int rc = instance_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace); rc != 0) {
            return fail(openh264_error("SetOption(TRACE_LEVEL)", rc));
        }
        int format = videoFormatI420;
        if (const int rc = instance_->SetOption(ENCODER_OPTION_DATAFORMAT, &format); rc != 0) {
            return fail(openh264_error("SetOption(DATAFORMAT)", rc));
        }
    } else {
        if (const int rc = instance_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p); rc != 0) {
            return fail(openh264_error("SetOption(SVC_ENCODE_PARAM_EXT)", rc));
        }
        if (const int rc = instance_->ForceIntraFrame(true); rc != 0)
            return fail(openh264_error("ForceIntraFrame", rc));
    }
    initialised_size_ = std::pair{width, height};
    return {};
}

Result<std::optional<EncodedPicture>> VideoEncoder::encode(const yuv::I420Buffer& picture) {
    if (force_keyframe_) {
        instance_->ForceIntraFrame(true);
        force_keyframe_ = false;
    }
    const std::pair size{static_cast<int>(picture.width), static_cast<int>(picture.height)};
    if (initialised_size_ != size) {
        if (auto done = initialise(size.first, size.second); !done) return fail(done.error());
    }
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iStride[0] = size.first;
    source.iStride[1] = size.first / 2;
    source.iStride[2] = size.first / 2;
    // OpenH264 takes non-const plane pointers but only reads them.
    source.pData[0] = const_cast<unsigned char*>(picture.y.data());
    source.pData[1] = const_cast<unsigned char*>(picture.u.data());
    source.pData[2] = const_cast<unsigned char*>(picture.v.data());
    source.iPicWidth = size.first;
    source.iPicHeight = size.second;
    source.uiTimeStamp = 0;
    bitstream_ = {};
    if (const int rc = instance_->EncodeFrame(&source, &bitstream_); rc != 0) {
        return fail(openh264_error("EncodeFrame", rc));
    }
    switch (bitstream_.eFrameType) {
        case videoFrameTypeIDR:
        case videoFrameTypeI:
        case videoFrameTypeP:
        case videoFrameTypeIPMixed: break;
        default: return std::optional<EncodedPicture>{};
    }
    EncodedPicture out;
    out.keyframe = bitstream_.eFrameType == videoFrameTypeIDR || bitstream_.eFrameType == videoFrameTypeI;
    for (int l = 0; l < bitstream_.iLayerNum; ++l) {
        const SLayerBSInfo& layer = bitstream_.sLayerInfo[l];
        std::size_t layer_bytes = 0;
        for (int n = 0; n < layer.iNalCount; ++n) layer_bytes += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        out.bytes.insert(out.bytes.end(), layer.pBsBuf, layer.pBsBuf + layer_bytes);
    }
    if (out.bytes.empty()) return std::optional<EncodedPicture>{};
    return std::optional<EncodedPicture>{std::move(out)};
}

void VideoEncoder::set_bitrate(std::uint32_t bitrate) {
    if (bitrate == bitrate_) return;
    bitrate_ = bitrate;
    const float maximum = static_cast<float>(bitrate) * 1.5f;
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = maximum >= 2147483647.0f ? std::numeric_limits<int>::max() : static_cast<int>(maximum);
    instance_->SetOption(ENCODER_OPTION_MAX_BITRATE, &info);
    info.iBitrate = static_cast<int>(std::min<std::uint32_t>(bitrate, std::numeric_limits<int>::max()));
    instance_->SetOption(ENCODER_OPTION_BITRATE, &info);
}

}  // namespace norvale::capture
