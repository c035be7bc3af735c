#include "qel-cizici/arayuz/recorder.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "base/files.hpp"
#include "base/overloaded.hpp"

namespace qel_cizici {
namespace {

constexpr std::string_view recording_magic = "QELKARE1";

class Writer {
public:
    template <class T>
    void put(T value) {
        if constexpr (std::is_floating_point_v<T>) {
            put(std::bit_cast<std::uint32_t>(value));
        } else {
            for (std::size_t i = 0; i < sizeof(T); ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    }
    void put_count(std::size_t count) { put(static_cast<std::uint64_t>(count)); }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <class T>
    T get() {
        if constexpr (std::is_floating_point_v<T>) {
            return std::bit_cast<float>(get<std::uint32_t>());
        } else {
            T value = 0;
            if (bytes_.size() < sizeof(T)) {
                broken_ = true;
                return value;
            }
            for (std::size_t i = 0; i < sizeof(T); ++i) {
                value |= static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(bytes_[i])) << (8 * i));
            }
            bytes_.remove_prefix(sizeof(T));
            return value;
        }
    }
    // A count of items at least `item_size` bytes each: never more than
    // the bytes left could hold.
    std::size_t get_count(std::size_t item_size) {
        const auto count = get<std::uint64_t>();
        if (count > bytes_.size() / item_size) {
            broken_ = true;
            return 0;
        }
        return static_cast<std::size_t>(count);
    }
    bool ok_and_done() const { return !broken_ && bytes_.empty(); }
    bool broken() const { return broken_; }

private:
    std::string_view bytes_;
    bool broken_ = false;
};

void put_rgba(Writer& out, const ui_yazilim::Rgba& c) {
    out.put(c.r);
    out.put(c.g);
    out.put(c.b);
    out.put(c.a);
}

ui_yazilim::Rgba get_rgba(Reader& in) {
    return {in.get<std::uint8_t>(), in.get<std::uint8_t>(), in.get<std::uint8_t>(), in.get<std::uint8_t>()};
}

void put_id(Writer& out, const ui_yazilim::TextureId& id) {
    out.put(static_cast<std::uint8_t>(id.kind));
    out.put(id.number);
}

ui_yazilim::TextureId get_id(Reader& in) {
    const auto kind =
        in.get<std::uint8_t>() == 0 ? ui_yazilim::TextureId::Kind::managed : ui_yazilim::TextureId::Kind::user;
    return {kind, in.get<std::uint64_t>()};
}

void put_mesh(Writer& out, const ui_yazilim::Mesh& mesh) {
    put_id(out, mesh.texture);
    out.put_count(mesh.indices.size());
    for (const auto index : mesh.indices) out.put(index);
    out.put_count(mesh.vertices.size());
    for (const auto& v : mesh.vertices) {
        for (const float f : {v.x, v.y, v.u, v.v}) out.put(f);
        put_rgba(out, v.color);
    }
}

ui_yazilim::Mesh get_mesh(Reader& in) {
    ui_yazilim::Mesh mesh;
    mesh.texture = get_id(in);
    mesh.indices.resize(in.get_count(sizeof(std::uint32_t)));
    for (auto& index : mesh.indices) index = in.get<std::uint32_t>();
    mesh.vertices.resize(in.get_count(sizeof(ui_yazilim::Vertex)));
    for (auto& v : mesh.vertices) {
        v.x = in.get<float>();
        v.y = in.get<float>();
        v.u = in.get<float>();
        v.v = in.get<float>();
        v.color = get_rgba(in);
    }
    return mesh;
}

void put_primitive(Writer& out, const ui_yazilim::ClippedPrimitive& primitive) {
    for (const float f : {primitive.clip.min_x, primitive.clip.min_y, primitive.clip.max_x, primitive.clip.max_y}) {
        out.put(f);
    }
    out.put(static_cast<std::uint8_t>(primitive.primitive.index()));
    if (const auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive)) put_mesh(out, *mesh);
}

ui_yazilim::ClippedPrimitive get_primitive(Reader& in) {
    ui_yazilim::ClippedPrimitive primitive;
    primitive.clip = {in.get<float>(), in.get<float>(), in.get<float>(), in.get<float>()};
    if (in.get<std::uint8_t>() == 0) {
        primitive.primitive = get_mesh(in);
    } else {
        primitive.primitive = ui_yazilim::PaintCallback{};
    }
    return primitive;
}

void put_change(Writer& out, const ui_yazilim::TextureChange& change) {
    const auto& [image, options, position] = change.change;
    put_id(out, change.id);
    out.put_count(image.width);
    out.put_count(image.height);
    out.put_count(image.texels.size());
    for (const auto& texel : image.texels) put_rgba(out, texel);
    for (const auto byte : std::bit_cast<std::array<std::uint8_t, 4>>(options)) out.put(byte);
    out.put(static_cast<std::uint8_t>(position.has_value()));
    if (position) {
        out.put_count((*position)[0]);
        out.put_count((*position)[1]);
    }
}

ui_yazilim::TextureChange get_change(Reader& in) {
    ui_yazilim::TextureChange change;
    change.id = get_id(in);
    auto& [image, options, position] = change.change;
    image.width = static_cast<std::size_t>(in.get<std::uint64_t>());
    image.height = static_cast<std::size_t>(in.get<std::uint64_t>());
    image.texels.resize(in.get_count(sizeof(ui_yazilim::Rgba)));
    for (auto& texel : image.texels) texel = get_rgba(in);
    std::array<std::uint8_t, 4> option_bytes{};
    for (auto& byte : option_bytes) byte = in.get<std::uint8_t>();
    options = std::bit_cast<ui_yazilim::TextureOptions>(option_bytes);
    if (in.get<std::uint8_t>() != 0) {
        position = std::array<std::size_t, 2>{static_cast<std::size_t>(in.get<std::uint64_t>()),
                                              static_cast<std::size_t>(in.get<std::uint64_t>())};
    }
    return change;
}

// The smallest encoding of a primitive, a texture change and a texture id,
// which bounds how many of them the bytes left can hold.
constexpr std::size_t min_primitive_size = 17;
constexpr std::size_t min_change_size = 38;
constexpr std::size_t id_size = 9;

}  // namespace

std::string encode_frame(const UiFrame& frame) {
    Writer out;
    out.put(frame.pixels_per_point);
    for (const float f : frame.clear_color) out.put(f);
    out.put_count(frame.primitives.size());
    for (const auto& primitive : frame.primitives) put_primitive(out, primitive);
    out.put_count(frame.textures_delta.set.size());
    for (const auto& change : frame.textures_delta.set) put_change(out, change);
    out.put_count(frame.textures_delta.freed.size());
    for (const auto& id : frame.textures_delta.freed) put_id(out, id);
    return out.take();
}

norvale::Result<UiFrame> decode_frame(std::string_view bytes) {
    Reader in(bytes);
    UiFrame frame;
    frame.pixels_per_point = in.get<float>();
    for (float& f : frame.clear_color) f = in.get<float>();
    frame.primitives.resize(in.get_count(min_primitive_size));
    for (auto& primitive : frame.primitives) primitive = get_primitive(in);
    frame.textures_delta.set.resize(in.get_count(min_change_size));
    for (auto& change : frame.textures_delta.set) change = get_change(in);
    frame.textures_delta.freed.resize(in.get_count(id_size));
    for (auto& id : frame.textures_delta.freed) id = get_id(in);
    const auto whole = [](const ui_yazilim::TextureChange& change) {
        const auto& image = change.change.image;
        if (image.height == 0) return image.texels.empty();
        return image.width <= image.texels.size() / image.height && image.texels.size() == image.width * image.height;
    };
    if (!in.ok_and_done() || !std::ranges::all_of(frame.textures_delta.set, whole)) {
        return norvale::fail("kare kaydı bozuk");
    }
    return frame;
}

norvale::Result<FrameRecorder> FrameRecorder::create(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wbe"));
    if (!file) return std::unexpected(norvale::Error::from_errno("kare kaydı açılamadı: {}"));
    FrameRecorder recorder(std::move(file));
    if (std::fwrite(recording_magic.data(), 1, recording_magic.size(), recorder.file_.get()) !=
        recording_magic.size()) {
        return std::unexpected(norvale::Error::from_errno("kare kaydı yazılamadı: {}"));
    }
    return recorder;
}

norvale::Result<void> FrameRecorder::write(const UiFrame& frame) {
    Writer length;
    const std::string bytes = encode_frame(frame);
    length.put_count(bytes.size());
    const std::string record = length.take() + bytes;
    if (std::fwrite(record.data(), 1, record.size(), file_.get()) != record.size() || std::fflush(file_.get()) != 0) {
        return std::unexpected(norvale::Error::from_errno("kare kaydı yazılamadı: {}"));
    }
    return {};
}

norvale::Result<std::vector<UiFrame>> read_recording(const std::filesystem::path& path) {
    auto contents = norvale::files::read_file(path);
    if (!contents) return std::unexpected(contents.error());
    if (!*contents || !(*contents)->starts_with(recording_magic)) return norvale::fail("kare kaydı bozuk");
    std::string_view rest = **contents;
    rest.remove_prefix(recording_magic.size());
    std::vector<UiFrame> frames;
    while (!rest.empty()) {
        Reader length(rest.substr(0, sizeof(std::uint64_t)));
        const auto size = length.get<std::uint64_t>();
        if (length.broken() || size > rest.size() - sizeof(std::uint64_t)) return norvale::fail("kare kaydı bozuk");
        auto frame = decode_frame(rest.substr(sizeof(std::uint64_t), size));
        if (!frame) return std::unexpected(frame.error());
        frames.push_back(std::move(*frame));
        rest.remove_prefix(sizeof(std::uint64_t) + size);
    }
    return frames;
}

}  // namespace qel_cizici
