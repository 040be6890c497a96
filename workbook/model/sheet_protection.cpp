// Sheet protection with the legacy 16-bit password hash. Protecting covers the sheet's contents,
// objects and scenarios, as Excel's Protect does by default.

#include "workbook/error.h"
#include "workbook/model/password_hash.h"
#include "workbook/model/sheet_model.h"

namespace workbook {

void SheetModel::Protect(std::string_view password) {
    edited_ = true;
    protection_ = {true, true, true, 0};
    if (!password.empty()) {
        protection_.passwordHash =
            PasswordHash(password, book_.format == Format::Biff5 ? book_.codePage.Number() : 1251);
    }
}

void SheetModel::Unprotect(std::string_view password) {
    if (!protection_.sheet) return;
    if (protection_.passwordHash != 0) {
        const int codePage = book_.format == Format::Biff5 ? book_.codePage.Number() : 1251;
        if (PasswordHash(password, codePage) != protection_.passwordHash) {
            throw WrongPasswordError("the password to unprotect the sheet is not correct");
        }
    }
    edited_ = true;
    protection_ = {};
}

}  // namespace workbook
