#pragma once

#include <array>
#include <string_view>

namespace testing_support {

// The header texts of a journal's fifteen columns as the journal carries them ("\n" breaks a
// header into two lines), written out here rather than taken from the code under test.
inline constexpr std::array<std::string_view, 15> JournalHeaderTexts = {
    "Дисциплина",
    "Тема",
    "Студент",
    "Факультет",
    "Курс",
    "Группа",
    "Отвечено\nвопросов",
    "Верных\nответов",
    "Бал",
    "Оценка",
    "Затрачено\nвремени",
    "Дата",
    "Время",
    "Комментарий",
    "Файл\nпротокола",
};

}  // namespace testing_support
