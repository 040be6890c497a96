#include <string>
#include <vector>

#include "common/argument_list.h"
#include "mover/unit_ferrin.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    try {
        // The mover takes its arguments as the bytes it was given: they are file names.
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        const common::ArgumentList argumentList(argc > 0 ? argv[0] : "", std::move(arguments));

        platform::Application application("Ferrin");
        mover::TForm1 form(application, argumentList);
        application.Run();
    } catch (...) {
        // Nothing is ever reported; the exit code is 0 in every case.
    }
    return 0;
}
