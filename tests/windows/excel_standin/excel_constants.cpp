#include "tests/windows/excel_standin/excel_constants.h"

#include <stdexcept>
#include <string>

namespace excel_standin {

namespace {

constexpr int xlGeneral = 1;
constexpr int xlLeft = -4131;
constexpr int xlCenter = -4108;
constexpr int xlRight = -4152;
constexpr int xlFill = 5;
constexpr int xlJustify = -4130;
constexpr int xlCenterAcrossSelection = 7;
constexpr int xlTop = -4160;
constexpr int xlBottom = -4107;

}  // namespace

workbook::HorizontalAlignment HorizontalAlignmentFrom(int value) {
    using H = workbook::HorizontalAlignment;
    switch (value) {
        case xlGeneral:
            return H::General;
        case xlLeft:
            return H::Left;
        case xlCenter:
            return H::Center;
        case xlRight:
            return H::Right;
        case xlFill:
            return H::Fill;
        case xlJustify:
            return H::Justify;
        case xlCenterAcrossSelection:
            return H::CenterAcross;
        default:
            throw std::invalid_argument(
                "Unable to set the HorizontalAlignment property of the Range class: " +
                std::to_string(value));
    }
}

workbook::VerticalAlignment VerticalAlignmentFrom(int value) {
    using V = workbook::VerticalAlignment;
    switch (value) {
        case xlTop:
            return V::Top;
        case xlCenter:
            return V::Center;
        case xlBottom:
            return V::Bottom;
        case xlJustify:
            return V::Justify;
        default:
            throw std::invalid_argument(
                "Unable to set the VerticalAlignment property of the Range class: " +
                std::to_string(value));
    }
}

}  // namespace excel_standin
