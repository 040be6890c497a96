#include "mover/unit_ferrin.h"
#include "platform/application.h"
#include "platform/process_arguments.h"

int main(int argc, char** argv) {
    try {
        // The mover takes its arguments as they were given: they are file names.
        const common::ArgumentList argumentList =
            platform::ProcessArguments(argc, argv, platform::ArgumentText::AsGiven);

        platform::Application application("Ferrin");
        mover::TForm1 form(application, argumentList);
        application.Run();
    } catch (...) {
        // Nothing is ever reported; the exit code is 0 in every case.
    }
    return 0;
}
