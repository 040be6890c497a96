// Creating an object whose local server may never answer: the server is asked from a thread of
// its own, and the caller waits for it only as long as it allows.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/duration_text.h"
#include "platform/automation.h"
#include "platform/win32/automation_backend.h"
#include "winapi/automation_api.h"

namespace platform {

namespace {

// What the starting thread and the waiting one share; either may outlive the other.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;  // the server answered: `result`, and on success `marshaled`
    bool done = false;      // the waiter has taken the object, or has stopped waiting
    HRESULT result = S_OK;
    IStream* marshaled = nullptr;  // the object, for the waiter's apartment
};

// On the starting thread, in the process's multithreaded apartment, which needs no message loop.
// The object goes to the waiter marshaled: its calls then go from the waiter's apartment straight
// to the server. This thread keeps its own reference until the waiter has its own, or has given
// up waiting; the object of a server that answered too late is released here.
void AskTheServer(CLSID classId, const std::shared_ptr<Handover>& handover) {
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IDispatch* dispatch = nullptr;
    HRESULT result = joined;
    if (SUCCEEDED(joined)) {
        result = ::CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&dispatch));
    }
    {
        std::unique_lock lock(handover->mutex);
        if (SUCCEEDED(result) && !handover->done) {
            result = ::CoMarshalInterThreadInterfaceInStream(IID_IDispatch, dispatch,
                                                             &handover->marshaled);
        }
        handover->result = result;
        handover->answered = true;
        handover->changed.notify_all();
        handover->changed.wait(lock, [&] { return handover->done; });
    }
    if (dispatch != nullptr) dispatch->Release();
    if (SUCCEEDED(joined)) ::CoUninitialize();
}

// Whether the class has an in-process server, in this process's view of the registry: such a
// class is created on the caller's thread, as CreateAutomationObject creates it. Any other (Excel,
// a local server, of either bitness) is asked for from another thread. Asked here because Wine,
// unlike Windows, serves a local server's creation of an in-process class from a surrogate
// process.
bool HasInProcessServer(const CLSID& classId) {
    wchar_t classText[64] = {};
    if (::StringFromGUID2(classId, classText, 64) == 0) return false;
    const std::wstring key = std::wstring(L"CLSID\\") + classText + L"\\InprocServer32";
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(opened);
    return true;
}

}  // namespace

std::unique_ptr<AutomationObject> CreateAutomationObjectWithin(const std::string& progId,
                                                               std::chrono::milliseconds limit) {
    const CLSID classId = automation_backend::RegisteredClass(progId);
    if (HasInProcessServer(classId)) return CreateAutomationObject(progId);
    auto handover = std::make_shared<Handover>();
    // The thread is not joined: a server that never answers keeps it waiting until the program
    // ends.
    std::thread(AskTheServer, classId, handover).detach();

    std::unique_lock lock(handover->mutex);
    const bool answered =
        handover->changed.wait_for(lock, limit, [&] { return handover->answered; });
    IDispatch* dispatch = nullptr;
    HRESULT result = handover->result;
    if (answered && SUCCEEDED(result)) {
        result = ::CoGetInterfaceAndReleaseStream(handover->marshaled, IID_IDispatch,
                                                  reinterpret_cast<void**>(&dispatch));
        handover->marshaled = nullptr;
    }
    handover->done = true;
    handover->changed.notify_all();
    lock.unlock();

    if (!answered) {
        throw AutomationStartTimedOut(
            progId + " did not start within " + common::SecondsText(limit) +
            " (it may be waiting for an answer nobody can see, such as a sign-in or an "
            "activation window); it is left to start alone");
    }
    if (FAILED(result)) automation_backend::ThrowCreationFailed(progId, result);
    return automation_backend::AdoptDispatch(dispatch);
}

}  // namespace platform
