#pragma once
// The process-wide services the component stands on (clock, random source,
// MIDI device table, prompts, error report) share one shape: code asks for
// the current instance; a fallback, named where each service is declared,
// serves until a program installs another; tests install one for a scope.
// Used from the UI thread.

namespace platform {

template <typename Interface, typename Fallback>
class Service {
public:
    // The instance in use.
    static Interface& Current() { return *Slot(); }

    // Puts `instance` in use until the next Install; returns the one it
    // replaces. The caller keeps `instance` alive while it is in use.
    static Interface& Install(Interface& instance)
    {
        Interface& previous = *Slot();
        Slot() = &instance;
        return previous;
    }

    // Puts `instance` in use for the lifetime of the scope.
    class Scope {
    public:
        explicit Scope(Interface& instance) : previous_(Install(instance)) {}
        ~Scope() { Install(previous_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Interface& previous_;
    };

private:
    static Interface*& Slot();
};

// Each service is instantiated once, in the library that declares it (see
// the `extern template` beside each alias), so code that only uses a service
// needs no definition of its fallback.
template <typename Interface, typename Fallback>
Interface*& Service<Interface, Fallback>::Slot()
{
    // Made on first use and never destroyed: timers and ports may still reach
    // their service while static objects are destroyed at exit. Held apart
    // from `current`, so an Install does not leave it unreachable.
    static Fallback* const fallback = new Fallback;
    static Interface* current = fallback;
    return current;
}

} // namespace platform
