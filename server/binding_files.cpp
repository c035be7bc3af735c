#include "server/binding_files.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/sodium.hpp"

namespace norvale::server {
namespace {

std::string date_text(Day day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

// "YYYY-MM-DD" of a day a Day can hold.
std::optional<Day> parse_date(std::string_view text) {
    const auto number = [&](std::size_t at, std::size_t length, int& out) {
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + length, out);
        return error == std::errc() && end == first + length;
    };
    int year = 0;
    int month = 0;
    int day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !number(0, 4, year) || !number(5, 2, month) ||
        !number(8, 2, day)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
    if (days < 0 || days > std::numeric_limits<Day>::max()) return std::nullopt;
    return static_cast<Day>(days);
}

std::string hex(const KeyDigest& digest) {
    std::string text(2 * digest.size() + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), digest.data(), digest.size());
    text.pop_back();
    return text;
}

std::optional<KeyDigest> digest_of(std::string_view text) {
    KeyDigest digest{};
    std::size_t length = 0;
    if (text.size() != 2 * digest.size() ||
        sodium_hex2bin(digest.data(), digest.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

// One record as devices.json and the journal write it, without the line's
// indentation and end.
void append_record(std::string& out, const Binding& binding) {
    fmt::format_to(std::back_inserter(out), R"({{"id": "{}", "key_sha256": "{}", "last_used": "{}"}})", binding.id,
                   hex(binding.digest), date_text(binding.last_used));
}

// An ID an earlier release accepted: 1 to 16 decimal digits.
bool earlier_device_id(std::string_view id) {
    return !id.empty() && id.size() <= 16 && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads devices.json, or one journal line, event by event into bindings,
// so that a file of a million of them never becomes a tree of a million
// values. Keys it does not know are skipped, as the strict reader of the
// other record files does; a key given twice, a value of the wrong type or
// a record without its ID or key is an error.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // A document {"devices": [record, ...]}, or one record alone.
    enum class Shape { document, record };

    RecordReader(Shape shape, Day today, std::function<void(const Binding&)> take)
        : shape_(shape), today_(today), take_(std::move(take)) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& text) override {
        if (skipped_ > 0) return true;
        std::string* field = nullptr;
        switch (key_) {
            case Key::id: field = &id_; break;
            case Key::digest: field = &digest_; break;
            case Key::last_used: field = &last_used_; break;
            case Key::other: break;
            case Key::none:
            case Key::devices: return wrong("a string in its place");
        }
        if (field != nullptr) *field = std::move(text);
        key_ = Key::none;
        return true;
    }
    bool start_object(std::size_t) override {
        if (enters_skipped()) return true;
        if (place_ == Place::start && shape_ == Shape::document) {
            place_ = Place::document;
            return true;
        }
        if (place_ == Place::start || (place_ == Place::devices && key_ == Key::none)) {
            place_ = Place::record;
            record_given_ = 0;
            id_.clear();
            digest_.clear();
            last_used_.clear();
            return true;
        }
        return wrong("an object in its place");
    }
    bool end_object() override {
        if (skipped_ > 0) return --skipped_, true;
        if (place_ == Place::record) {
            place_ = shape_ == Shape::document ? Place::devices : Place::done;
            return end_record();
        }
        place_ = Place::done;
        return true;
    }
    bool start_array(std::size_t) override {
        if (enters_skipped()) return true;
        if (key_ != Key::devices) return wrong("a list in its place");
        place_ = Place::devices;
        key_ = Key::none;
        return true;
    }
    bool end_array() override {
        if (skipped_ > 0) return --skipped_, true;
        place_ = Place::document;
        return true;
    }
    bool key(string_t& name) override {
        if (skipped_ > 0) return true;
        const bool in_document = place_ == Place::document;
        const std::span<const KnownKey> keys =
            in_document ? std::span<const KnownKey>(document_keys) : std::span<const KnownKey>(record_keys);
        unsigned& given = in_document ? document_given_ : record_given_;
        key_ = Key::other;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (name != keys[i].name) continue;
            if ((given & (1U << i)) != 0) return wrong("`" + name + "` given twice");
            given |= 1U << i;
            key_ = keys[i].key;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }
    std::size_t unusable_ids() const { return unusable_ids_; }

private:
    enum class Place { start, document, devices, record, done };
    enum class Key { none, devices, id, digest, last_used, other };
    struct KnownKey {
        std::string_view name;
        Key key;
    };
    static constexpr std::array<KnownKey, 1> document_keys{{{"devices", Key::devices}}};
    static constexpr std::array<KnownKey, 3> record_keys{
        {{"id", Key::id}, {"key_sha256", Key::digest}, {"last_used", Key::last_used}}};
    bool given(Key key) const {
        for (std::size_t i = 0; i < record_keys.size(); ++i) {
            if (record_keys[i].key == key) return (record_given_ & (1U << i)) != 0;
        }
        return false;
    }

    // A value of a key this reader does not know is passed over whole.
    bool enters_skipped() {
        if (skipped_ == 0 && key_ != Key::other) return false;
        ++skipped_;
        key_ = Key::none;
        return true;
    }
    bool scalar() {
        if (skipped_ > 0) return true;
        if (key_ != Key::other) return wrong("a value in its place");
        key_ = Key::none;
        return true;
    }
    bool wrong(std::string problem) {
        const bool in_record = place_ == Place::record || place_ == Place::devices;
        error_ = in_record ? fmt::format("devices[{}]: {}", records_, problem) : std::move(problem);
        return false;
    }
    bool end_record() {
        if (!given(Key::id) || !given(Key::digest)) return wrong("`id` or `key_sha256` missing");
        const auto id = canonical_device_id(id_);
        const auto digest = digest_of(digest_);
        const auto last_used = given(Key::last_used) ? parse_date(last_used_) : std::optional(today_);
        if ((!id && !earlier_device_id(id_)) || !digest || !last_used) return wrong("a value that cannot be read");
        ++records_;
        if (!id) {
            ++unusable_ids_;
            return true;
        }
        take_(Binding{*id, *digest, *last_used});
        return true;
    }

    Shape shape_;
    Day today_;
    std::function<void(const Binding&)> take_;
    Place place_ = Place::start;
    Key key_ = Key::none;
    std::size_t skipped_ = 0;      // depth inside a skipped value
    unsigned document_given_ = 0;  // the known keys given, a bit each
    unsigned record_given_ = 0;
    std::string id_, digest_, last_used_;
    std::size_t records_ = 0;
    std::size_t unusable_ids_ = 0;
    std::string error_;
};

Error os_error() { return Error::from_errno("{}"); }

}  // namespace

Result<LoadedBindings> load_bindings(const std::filesystem::path& dir, Day today, BindingBook& book) {
    ensure_sodium();
    LoadedBindings loaded;
    const auto take = [&](const Binding& binding) { book.restore(binding); };

    const auto path = dir / bindings_file;
    const auto content = files::read_file(path);
    if (!content) return fail(Error("cihaz kayıtları okunamadı: " + path.string(), content.error()));
    if (*content) {
        const std::string_view text = **content;
        RecordReader reader(RecordReader::Shape::document, today, take);
        if (text.starts_with("\xEF\xBB\xBF") ||
            !nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader)) {
            const std::string cause =
                reader.error().empty() ? "byte-order mark at the start of the document" : reader.error();
            return fail(Error("cihaz kayıtları geçersiz: " + path.string(), Error(cause)));
        }
        loaded.unusable_ids = reader.unusable_ids();
    }

    const auto journal_path = dir / journal_file;
    const auto journal = files::read_file(journal_path);
    if (!journal) return fail(Error("cihaz kayıtları okunamadı: " + journal_path.string(), journal.error()));
    if (!*journal) return loaded;
    const std::string_view lines = **journal;
    // Records are read up to the first line that is not a whole one: only
    // a crash in the middle of an append leaves such a line, and only at
    // the end, since every append is flushed before the next one.
    std::size_t at = 0;
    for (std::size_t end; (end = lines.find('\n', at)) != std::string_view::npos; at = end + 1) {
        std::optional<Binding> record;
        RecordReader reader(RecordReader::Shape::record, today, [&](const Binding& binding) { record = binding; });
        if (!nlohmann::json::sax_parse(lines.data() + at, lines.data() + end, &reader) || !record) break;
        book.restore(*record);
        ++loaded.journal_records;
    }
    loaded.journal_bytes = at;
    loaded.torn_bytes = lines.size() - at;
    return loaded;
}

Result<void> save_bindings(const std::filesystem::path& dir, std::span<const Binding> bindings) {
    ensure_sodium();
    std::string text = "{\n  \"devices\": [";
    // A record line's length, so that the text is allocated once.
    text.reserve(text.size() + bindings.size() * 120 + 8);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        text += i == 0 ? "\n    " : ",\n    ";
        append_record(text, bindings[i]);
    }
    text += bindings.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return files::write_file_atomic(dir / bindings_file, text);
}

Journal::Journal(std::filesystem::path dir, const LoadedBindings& loaded)
    : dir_(std::move(dir)), size_(loaded.journal_bytes), records_(loaded.journal_records) {}

Result<void> Journal::open_once() {
    if (fd_.get() >= 0) return {};
    const auto path = dir_ / journal_file;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return fail(os_error());
    if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(size_)) != 0 ||
        ::fdatasync(fd.get()) != 0) {
        return fail(os_error());
    }
    // The journal's name is durable once its folder is flushed; until then
    // a crash could lose the file with the records flushed into it.
    const auto folder = dir_.empty() ? std::filesystem::path(".") : dir_;
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return fail(os_error());
    fd_ = std::move(fd);
    return {};
}

Result<void> Journal::append(std::span<const Binding> records) {
    if (records.empty()) return {};
    if (auto opened = open_once(); !opened) return opened;
    std::string text;
    for (const Binding& record : records) {
        append_record(text, record);
        text += '\n';
    }
    for (std::size_t written = 0; written < text.size();) {
        const auto n =
            ::pwrite(fd_.get(), text.data() + written, text.size() - written, static_cast<off_t>(size_ + written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const Error error = n < 0 ? os_error() : Error("yazılamadı");
            // Best effort: the next append writes over this place anyway.
            (void)::ftruncate(fd_.get(), static_cast<off_t>(size_));
            return fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd_.get()) != 0) {
        const Error error = os_error();
        (void)::ftruncate(fd_.get(), static_cast<off_t>(size_));
        return fail(error);
    }
    size_ += text.size();
    records_ += records.size();
    return {};
}

Result<void> Journal::clear() {
    if (auto opened = open_once(); !opened) return opened;
    if (::ftruncate(fd_.get(), 0) != 0 || ::fdatasync(fd_.get()) != 0) return fail(os_error());
    size_ = 0;
    records_ = 0;
    return {};
}

}  // namespace norvale::server
