#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// Late-bound automation: objects of another program (a spreadsheet application, above all)
// driven by member name. On Windows an AutomationObject is an IDispatch reference, every Invoke
// one GetIDsOfNames and one IDispatch::Invoke; systems without automation have no classes at all.

// The value of one argument: a 32-bit integer, a text (UTF-8 here, the system's string type at
// the call) or a boolean (true is -1 there).
using AutomationValue = std::variant<std::int32_t, std::string, bool>;

// One argument as the caller passes it: a value the caller holds in a variable goes by reference,
// a constant by value. A by-reference argument is passed as a reference to a copy that lives for
// the call; what the callee writes into it is not read back.
struct AutomationArgument {
    AutomationValue value;
    bool byReference = false;
};

inline AutomationArgument ByValue(AutomationValue value) { return {std::move(value), false}; }
inline AutomationArgument ByReference(AutomationValue value) { return {std::move(value), true}; }

// A named argument (`FileName := path`).
struct NamedArgument {
    std::string name;
    AutomationArgument argument;
};

enum class InvokeKind { PropertyGet, PropertyPut, Method };

// What the caller makes of a call's result. Nothing: the result is released at once. Object: the
// result must be an object, handed to the caller. Text: the result converted to text by the
// system's variant conversion in the user's locale (an empty result gives "").
enum class ResultUse { Nothing, Object, Text };

class AutomationObject;

struct InvokeResult {
    std::unique_ptr<AutomationObject> object;  // ResultUse::Object
    std::string text;                          // ResultUse::Text
};

// A failed automation call, with the description the other program gave when it gave one.
class AutomationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No class is registered under the name asked for: the program is not installed.
class AutomationClassNotRegistered : public AutomationError {
  public:
    using AutomationError::AutomationError;
};

// One reference to an automation object; destroying it releases the reference.
class AutomationObject {
  public:
    virtual ~AutomationObject() = default;
    AutomationObject() = default;
    AutomationObject(const AutomationObject&) = delete;
    AutomationObject& operator=(const AutomationObject&) = delete;

    // Resolves `member` (and the names of the named arguments) and performs it as `kind`. The
    // positional arguments are in the order the member takes them; for a property put the last
    // positional argument is the value put. Throws AutomationError with the callee's own
    // description when it raised an error.
    virtual InvokeResult Invoke(std::string_view member, InvokeKind kind,
                                std::span<const AutomationArgument> positional,
                                std::span<const NamedArgument> named, ResultUse use) = 0;
};

// Creates a new object of the class registered under `progId` (an in-process or a local server)
// and returns a reference to it. Throws AutomationClassNotRegistered when no such class is
// registered, or when its registration names no server that can be started; AutomationError for
// any other failure.
std::unique_ptr<AutomationObject> CreateAutomationObject(const std::string& progId);

// A local server that did not hand over its object in the time allowed: a program that waits, as
// it starts, for an answer nobody can see (a sign-in, an activation or a first-run window).
class AutomationStartTimedOut : public AutomationError {
  public:
    using AutomationError::AutomationError;
};

// Creates an object as CreateAutomationObject does, but waits at most `limit` for a local server
// to start and hand it over. The server is asked from a thread of its own, and the object it
// makes is then used from the calling thread as any other. Throws AutomationStartTimedOut when
// the limit has passed: the server is left to start alone, and an object it hands over later is
// released at once. A class registered with an in-process server is created as
// CreateAutomationObject creates it, on the calling thread.
std::unique_ptr<AutomationObject> CreateAutomationObjectWithin(const std::string& progId,
                                                               std::chrono::milliseconds limit);

// The calling thread's membership of the system's object model (a single-threaded apartment on
// Windows): joined by the constructor; left by the destructor only when joining succeeded. A
// failure to join is not an error here: creating an object then fails with the reason.
class AutomationApartment {
  public:
    AutomationApartment();
    ~AutomationApartment();
    AutomationApartment(const AutomationApartment&) = delete;
    AutomationApartment& operator=(const AutomationApartment&) = delete;

    bool Joined() const { return joined_; }

  private:
    bool joined_ = false;
};

}  // namespace platform
