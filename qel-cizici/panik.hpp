// Panics: an internal fault the code itself detects (a broken invariant, a
// caller error no result can express). A panic ends the work of the thread it
// happens on; before that the process's panic hook sees its message and where
// it was raised. `panik` runs the hook and then throws `Panik`, which every
// thread entry point of the program catches to end only that thread; on the
// main thread nothing catches it and the process ends.
#pragma once

#include <functional>
#include <source_location>
#include <string>

namespace qel_cizici {

struct PanikBilgisi {
    std::string mesaj;
    std::source_location konum;
};

// What `panik` throws once the hook has run. Deliberately not a
// std::exception, so no `catch (const std::exception&)` meant for ordinary
// errors swallows a fault.
struct Panik {
    PanikBilgisi bilgi;
};

using PanikKancasi = std::function<void(const PanikBilgisi&)>;

// Installs `kanca` as the process's panic hook and returns the one it
// replaces, so a hook can hand on to the previous one. The first hook of a
// process writes the panic to standard error. Not for concurrent use with
// itself; a panic on another thread meanwhile sees either hook.
PanikKancasi panik_kancasi_degistir(PanikKancasi kanca);

[[noreturn]] void panik(std::string mesaj, std::source_location konum = std::source_location::current());

// "file:line: message", the panic as logs and boxes describe it.
std::string panik_tanimi(const PanikBilgisi& bilgi);

// Runs `govde` as a thread entry point does: a panic inside it ends only the
// body (its hook has already reported it). False when it ended in a panic.
bool panik_siniri(const std::function<void()>& govde);

}  // namespace qel_cizici
