// A test application on the run: a window of 480x320 points with a list of
// sixty lines that scrolls, a text field that holds the keyboard and a user
// texture, drawn with the font file given, for the tests that look at a
// real window. On standard output:
//   "kare {ms} {var|yok}"  each frame: milliseconds since the application
//                          was built, whether the attempt marker is there
//   "alan: {text}"         whenever the field's text changes
//   "istek"                in the first frame after a thread, 200 ms after
//                          the first frame, asked for one
//   "hazir"                once the field has the keyboard
//   "kaydirma {y}"         whenever the list's scroll position changes
//
//   qel_cizici_kopru_showcase <data dir> <font file> [yavas]
// With "yavas" the frame after "hazir" lasts 1.5 s, so keys typed meanwhile
// all arrive between two frames.
#include <imgui.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/kopru/calistir.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A 64 x 64 checker: opaque orange squares, blue ones at half opacity, premultiplied.
ui_yazilim::Image checker() {
    ui_yazilim::Image image{64, 64, {}};
    for (std::size_t y = 0; y < 64; ++y) {
        for (std::size_t x = 0; x < 64; ++x) {
            const bool orange = ((x / 8) + (y / 8)) % 2 == 0;
            image.texels.push_back(orange ? ui_yazilim::Rgba{240, 140, 20, 255} : ui_yazilim::Rgba{20, 40, 100, 128});
        }
    }
    return image;
}

class Showcase final : public qel_cizici::Uygulama {
public:
    Showcase(qel_cizici::UiContext& ui, const std::string& font_file, std::filesystem::path marker, bool slow)
        : marker_(std::move(marker)), slow_(slow) {
        qel_cizici::FontDefinitions fonts;
        fonts.families["metin"] = {"metin"};
        if (auto bytes = read_whole(font_file)) fonts.font_data["metin"] = {std::move(*bytes), 0};
        qel_cizici::simge_yazitipi_ekle(fonts, read_whole);
        ui.fonts().set_definitions(std::move(fonts));
        texture_ = ui.textures().add(
            checker(), {ui_yazilim::Filter::nearest, ui_yazilim::Filter::nearest, ui_yazilim::Wrap::clamp_to_edge, 0});
    }
    ~Showcase() override = default;
    Showcase(const Showcase&) = delete;
    Showcase& operator=(const Showcase&) = delete;

    void update(qel_cizici::UiContext& ui) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - built_).count();
        std::cout << "kare " << ms << (std::filesystem::exists(marker_) ? " var" : " yok") << '\n';
        if (frames_++ == 0) {
            // A blinking cursor would make every screenshot a matter of timing.
            ImGui::GetIO().ConfigInputTextCursorBlink = false;
            ask_later(ui);
        }
        if (asked_ && !answered_) {
            answered_ = true;
            std::cout << "istek\n";
        }
        if (slow_frame_) {
            slow_frame_ = false;
            std::this_thread::sleep_for(1500ms);
        }
        draw(ui);
        std::cout << std::flush;
    }

    void on_exit() override { std::cout << "cikis\n" << std::flush; }

private:
    void ask_later(qel_cizici::UiContext& ui) {
        asker_ = std::jthread([this, &ui] {
            std::this_thread::sleep_for(200ms);
            asked_ = true;
            ui.request_repaint(0ms);
        });
    }

    void draw(qel_cizici::UiContext& ui) {
        const ImGuiViewport& viewport = *ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport.Pos);
        ImGui::SetNextWindowSize(viewport.Size);
        ImGui::Begin("##vitrin", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PushFont(ui.fonts().font("metin", 15));
        ImGui::TextUnformatted("Deneme penceresi: çizgi, ağaç, İstanbul");
        if (frames_ == 1) ImGui::SetKeyboardFocusHere();
        if (ImGui::InputText("##alan", text_.data(), text_.size())) std::cout << "alan: " << text_.data() << '\n';
        if (ImGui::IsItemActive() && !ready_) {
            ready_ = true;
            slow_frame_ = slow_;
            std::cout << "hazir\n";
        }
        ImGui::BeginChild("liste", {220, 200}, true);
        for (int line = 1; line <= 60; ++line) ImGui::Text("Satır %d", line);
        if (ImGui::GetScrollY() != scroll_) {
            scroll_ = ImGui::GetScrollY();
            std::cout << "kaydirma " << scroll_ << '\n';
        }
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::Image(qel_cizici::imgui_texture_id(texture_), {64, 64});
        ImGui::PopFont();
        ImGui::End();
    }

    std::filesystem::path marker_;
    bool slow_;
    Clock::time_point built_ = Clock::now();
    ui_yazilim::TextureId texture_;
    std::array<char, 128> text_{};
    int frames_ = 0;
    float scroll_ = 0;
    bool ready_ = false;
    bool slow_frame_ = false;
    std::atomic<bool> asked_{false};
    bool answered_ = false;
    std::jthread asker_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const std::string data_dir = argv[1];
    const std::string font_file = argv[2];
    const bool slow = argc == 4 && std::string_view(argv[3]) == "yavas";
    qel_cizici::cizici_baslat({.uygulama_ismi = "Vitrin", .surum_metni = "1", .veri_dizini = data_dir});
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = "Vitrin";
    pencere.gorunum.inner_size = qel_cizici::WindowSize{480, 320};
    const auto marker = qel_cizici::isaret_yollari(pencere).deneme;
    auto sonuc = qel_cizici::cizici_ile_calistir(std::move(pencere), [&](qel_cizici::UiContext& ui) {
        return std::make_unique<Showcase>(ui, font_file, marker, slow);
    });
    if (!sonuc) qel_cizici::olumcul_hata_cik(sonuc.error().full_text());
    std::cout << "kapandi\n";
    return 0;
}
