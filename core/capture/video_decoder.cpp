#include "core/capture/video_decoder.hpp"

#include <fmt/format.h>

#include <limits>

namespace norvale::capture {
namespace {

void destroy_decoder(ISVCDecoder* decoder) {
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
}

}  // namespace

Error err_decode(std::string_view message) { return Error(fmt::format("çözme hatası: {}", message)); }

Result<VideoDecoder> VideoDecoder::create() {
    ISVCDecoder* raw = nullptr;
    if (const long rc = WelsCreateDecoder(&raw); rc != 0 || raw == nullptr) {
        return fail(fmt::format("OpenH264 WelsCreateDecoder failed ({})", rc));
    }
    Instance instance(raw, destroy_decoder);
    int trace = WELS_LOG_QUIET;
    instance->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
    SDecodingParam parameters{};
    parameters.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    // No error concealment: a damaged picture must come out as an error (the
    // viewer then asks for a key frame), never as a patched-up picture.
    parameters.eEcActiveIdc = ERROR_CON_DISABLE;
    if (const long rc = instance->Initialize(&parameters); rc != 0) {
        return fail(fmt::format("OpenH264 decoder Initialize failed ({})", rc));
    }
    return VideoDecoder(std::move(instance));
}

Result<std::optional<DecodedPicture>> VideoDecoder::decode(std::span<const std::uint8_t> access_unit) {
    if (access_unit.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(err_decode("access unit too large"));
    }
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info{};
    const DECODING_STATE state =
        instance_->DecodeFrameNoDelay(access_unit.data(), static_cast<int>(access_unit.size()), planes, &info);
    if (state != dsErrorFree) return fail(err_decode(fmt::format("OpenH264 decoding state 0x{:x}", int{state})));
    if (info.iBufferStatus != 1 || planes[0] == nullptr) return std::optional<DecodedPicture>{};
    const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
    if (buffer.iWidth <= 0 || buffer.iHeight <= 0 || buffer.iStride[0] < buffer.iWidth ||
        buffer.iStride[1] < (buffer.iWidth + 1) / 2) {
        return fail(err_decode("OpenH264 gave an inconsistent picture"));
    }
    DecodedPicture picture;
    picture.width = static_cast<unsigned>(buffer.iWidth);
    picture.height = static_cast<unsigned>(buffer.iHeight);
    picture.y_stride = static_cast<unsigned>(buffer.iStride[0]);
    picture.u_stride = static_cast<unsigned>(buffer.iStride[1]);
    picture.v_stride = picture.u_stride;
    const std::size_t chroma_rows = (picture.height + 1) / 2;
    picture.y = {planes[0], std::size_t{picture.y_stride} * picture.height};
    picture.u = {planes[1], std::size_t{picture.u_stride} * chroma_rows};
    picture.v = {planes[2], std::size_t{picture.v_stride} * chroma_rows};
    return std::optional<DecodedPicture>{picture};
}

}  // namespace norvale::capture
