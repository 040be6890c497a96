// Sheet protection with the legacy 16-bit password hash.

#include "workbook/container/format_error.h"
#include "workbook/model/password_hash.h"
#include "workbook/model/sheet_model.h"

namespace workbook {

void SheetModel::Protect(std::string_view password) {
    edited_ = true;
    protected_ = true;
    passwordHash_ = password.empty() ? 0 : PasswordHash(password, 1251);
    if (book_.format == Format::Biff5 && !password.empty()) {
        passwordHash_ = PasswordHash(password, book_.codePage.Number());
    }
}

void SheetModel::Unprotect(std::string_view password) {
    if (!protected_) return;
    if (passwordHash_ != 0) {
        const int codePage = book_.format == Format::Biff5 ? book_.codePage.Number() : 1251;
        if (PasswordHash(password, codePage) != passwordHash_) {
            throw WrongPasswordError("the password to unprotect the sheet is not correct");
        }
    }
    edited_ = true;
    protected_ = false;
    passwordHash_ = 0;
}

}  // namespace workbook
