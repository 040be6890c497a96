#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "common/argument_list.h"
#include "platform/application.h"

namespace mover {

// The mover's hidden main form. Constructing it runs FormCreate, as the form designer's
// start-up event does: with the right command line it moves the file, and in every case it
// asks the application to end.
class TForm1 {
  public:
    TForm1(platform::Application& application, const common::ArgumentList& arguments);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Keeps the form hidden, moves the file when the command line is exactly the launch marker,
    // the source and the destination folder, and then requests the end of the program.
    void FormCreate();

    // Moves argument 2 into the folder argument 3 as argument 3 + separator + argument 2: a copy
    // under a temporary name in the destination's folder, flushed to disk and renamed into place,
    // and only then the source deleted. Silent: any refusal or failure leaves the source and an
    // existing destination as they were and no temporary file behind.
    void MoveFileIntoFolder();

    // The buffer every copy goes through, in pieces of at most its size.
    static std::array<std::byte, 10'000'001> WorkBuffer;

  private:
    platform::Application& application_;
    const common::ArgumentList& arguments_;
};

}  // namespace mover
