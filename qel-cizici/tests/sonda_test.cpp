// The probes: their verdicts on the strings and adapters a driver reports,
// the probe thread's answer, time-out and abort, and the real probes on
// Mesa (llvmpipe through EGL, lavapipe through the Vulkan loader), each in a
// process of its own so that the driver reads the environment it is given.
#include "qel-cizici/sonda.hpp"

#include <pthread.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qel-cizici/panik.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using namespace std::chrono_literals;
using norvale::testing::EnvChange;

TEST(OpenGlKarari, DescriptionAndRefusals) {
    struct Case {
        GlDizgeleri dizgeler;
        YoklamaSonucu expected;
    };
    const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits) / Mesa / OpenGL 4.5 (Compatibility Profile) Mesa";
    for (const auto& c : {
             Case{{"4.5 (Compatibility Profile) Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa"}, llvmpipe},
             Case{{"2.1", "r", "v"}, "r / v / OpenGL 2.1"},
             Case{{"4.6.0 NVIDIA 537.58", "RTX", "NVIDIA"}, "RTX / NVIDIA / OpenGL 4.6.0 NVIDIA 537.58"},
             Case{{"1.4.0", "r", "v"}, std::unexpected("OpenGL 2.0 ya da üstü gerekli (r / v / OpenGL 1.4.0)")},
             Case{{"OpenGL ES 3.2", "r", "v"},
                  std::unexpected("OpenGL 2.0 ya da üstü gerekli (r / v / OpenGL OpenGL ES 3.2)")},
             Case{{"", "", ""}, std::unexpected("OpenGL 2.0 ya da üstü gerekli ( /  / OpenGL )")},
             // Past 32 bits is no version either.
             Case{{"4294967296.0", "r", "v"},
                  std::unexpected("OpenGL 2.0 ya da üstü gerekli (r / v / OpenGL 4294967296.0)")},
             Case{{"4294967295.0", "r", "v"}, "r / v / OpenGL 4294967295.0"},
             // Windows' own software OpenGL is refused whatever its version.
             Case{
                 {"4.6", "GDI Generic", "Microsoft Corporation"},
                 std::unexpected("yalnızca Microsoft GDI Generic OpenGL 1.1 var (GDI Generic / Microsoft Corporation / "
                                 "OpenGL 4.6)")},
         }) {
        EXPECT_EQ(opengl_karari(c.dizgeler), c.expected) << c.dizgeler.surum;
    }
}

TEST(GpuKarari, EveryAdapterInOrderOrNone) {
    EXPECT_EQ(gpu_karari({}), std::unexpected(std::string(bagdastirici_yok)));
    EXPECT_EQ(gpu_karari({{"llvmpipe", AygitTuru::cpu}}), "llvmpipe (Vulkan, Cpu)");
    EXPECT_EQ(gpu_karari({{"A", AygitTuru::discrete_gpu},
                          {"B", AygitTuru::integrated_gpu},
                          {"C", AygitTuru::virtual_gpu},
                          {"D", AygitTuru::other}}),
              "A (Vulkan, DiscreteGpu); B (Vulkan, IntegratedGpu); C (Vulkan, VirtualGpu); D (Vulkan, Other)");
}

std::string thread_name() {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    return name.data();
}

TEST(YoklamaIsParcacigi, AnswersTimesOutAndAborts) {
    // The answer comes from a thread of its own, named after the probe.
    EXPECT_EQ(yokla(
                  "OpenGL", [] { return YoklamaSonucu(thread_name()); }, 5s),
              "yoklama-OpenGL");
    EXPECT_EQ(yokla(
                  "Vulkan", [] { return YoklamaSonucu(std::unexpected("yok")); }, 5s),
              std::unexpected("yok"));

    // A probe that hangs is given up on; its late answer goes nowhere.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(yokla(
                  "Vulkan",
                  [] {
                      std::this_thread::sleep_for(300ms);
                      return YoklamaSonucu("geç");
                  },
                  50ms),
              std::unexpected("Vulkan yoklaması 0.05 sn içinde yanıt vermedi"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 290ms);

    // A probe thread that ends without an answer is not waited for.
    const auto old = panik_kancasi_degistir([](const PanikBilgisi&) {});
    EXPECT_EQ(yokla(
                  "OpenGL", []() -> YoklamaSonucu { panik("sürücü çöktü"); }, 5s),
              std::unexpected("OpenGL yoklaması yarıda kaldı"));
    panik_kancasi_degistir(old);
    std::this_thread::sleep_for(400ms);
}

// Runs the real probe of `renderer` in the driver, with `env`.
std::string probe(std::string_view renderer, std::vector<EnvChange> env) {
    norvale::testing::TempDir dir("qel-yokla");
    const auto r = norvale::testing::run_program(QEL_SURUCU, {"yokla", dir.path().string(), std::string(renderer)},
                                                 std::move(env));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(OpenGlYoklamasi, LlvmpipePassesAnOldVersionIsRefused) {
    norvale::testing::XvfbServer x;
    ASSERT_TRUE(x.running());
    const std::vector<EnvChange> software{{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"DISPLAY", x.display()}};
    const std::string passed = probe("opengl", software);
    EXPECT_TRUE(passed.starts_with("yokla basari llvmpipe (")) << passed;
    EXPECT_NE(passed.find(" / OpenGL 4."), std::string::npos) << passed;

    auto old = software;
    old.emplace_back("MESA_GL_VERSION_OVERRIDE", "1.4");
    const std::string refused = probe("opengl", old);
    EXPECT_TRUE(refused.starts_with("yokla ret OpenGL 2.0 ya da üstü gerekli (llvmpipe (")) << refused;
    EXPECT_NE(refused.find(" / OpenGL 1.4"), std::string::npos) << refused;
}

// Without the surfaceless platform the X display serves, when there is one.
TEST(OpenGlYoklamasi, APbufferOnTheXDisplayOtherwise) {
    constexpr std::array x11{EglPlatformu::x11};
    ::unsetenv("DISPLAY");
    const auto none = opengl_yokla(x11);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("EGL ekranı açılamadı: 0x")) << none.error();

    norvale::testing::XvfbServer x;
    ASSERT_TRUE(x.running());
    const auto passed = opengl_yokla(x11);
    ASSERT_TRUE(passed) << passed.error();
    EXPECT_TRUE(passed->starts_with("llvmpipe (")) << *passed;
}

TEST(GpuYoklamasi, LavapipePassesNoDriverIsRefused) {
    const std::filesystem::path lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    ASSERT_TRUE(std::filesystem::exists(lavapipe)) << "mesa-vulkan-drivers is missing";
    const std::string passed = probe("gpu", {{"VK_ICD_FILENAMES", lavapipe.string()}});
    EXPECT_TRUE(passed.starts_with("yokla basari llvmpipe (")) << passed;
    EXPECT_TRUE(passed.ends_with("(Vulkan, Cpu)\n")) << passed;

    // A driver list naming nothing that exists: no instance, so no adapter.
    norvale::testing::TempDir empty("qel-icd");
    const std::string refused = probe("gpu", {{"VK_ICD_FILENAMES", (empty.path() / "yok.json").string()}});
    EXPECT_EQ(refused, "yokla ret " + std::string(bagdastirici_yok) + "\n");
}

}  // namespace
}  // namespace qel_cizici
