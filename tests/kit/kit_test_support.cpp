// Helpers of the kit tests.
#include "kit_test_support.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "kit/text_util.h"
#include "kit/tools/zip_writer.h"

namespace velmox::kit::testing {

// Sends window messages straight to a CWindowWnd, so tests exercise its message handling without a
// real mouse or keyboard. Click and the typing helpers are built from the single-message ones, and
// Centre supplies the point to aim at. Contrast and MakeZip stand apart: one compares two colours,
// the other returns archive bytes by way of a temporary file.
void Press(CWindowWnd& w, Point pt) {
  w.SendMessage(WM_LBUTTONDOWN, 0, MakeLParam(pt.x, pt.y));
}
void Release(CWindowWnd& w, Point pt) {
  w.SendMessage(WM_LBUTTONUP, 0, MakeLParam(pt.x, pt.y));
}
void Move(CWindowWnd& w, Point pt) {
  w.SendMessage(WM_MOUSEMOVE, 0, MakeLParam(pt.x, pt.y));
}
void Click(CWindowWnd& w, Point pt) {
  Move(w, pt);
  Press(w, pt);
  Release(w, pt);
}
void Wheel(CWindowWnd& w, Point pt, int lines) {
  w.SendMessage(WM_MOUSEWHEEL, MakeWheelWParam(lines * WHEEL_DELTA), MakeLParam(pt.x, pt.y));
}
void Key(CWindowWnd& w, WPARAM vk) {
  w.SendMessage(WM_KEYDOWN, vk, 0);
}

void TypeKeys(CWindowWnd& w, std::string_view text) {
  for (const char16_t unit : Utf8ToUtf16(text)) {
    // Both cases of a letter share the capital's key code: 'a' sends key 'A' but the character
    // 'a'. Other characters leave vk at 0 and send WM_CHAR alone.
    WPARAM vk = 0;
    if (unit >= '0' && unit <= '9') vk = unit;
    if (unit >= 'A' && unit <= 'Z') vk = unit;
    if (unit >= 'a' && unit <= 'z') vk = unit - 'a' + 'A';
    if (vk) w.SendMessage(WM_KEYDOWN, vk, 0);
    w.SendMessage(WM_CHAR, unit, 0);
    if (vk) w.SendMessage(WM_KEYUP, vk, 0);
  }
}

void TypeInto(CWindowWnd& w, CEditUI& edit, std::string_view text) {
  if (!edit.IsFocused()) {
    Click(w, Centre(edit));
  } else if (!edit.IsWholeTextSelected()) {
    // Counted in UTF-16 units, because the UTF-8 byte count is larger for non-ASCII text.
    for (std::size_t n = Utf8ToUtf16(edit.GetText()).size(); n > 0; --n) Key(w, VK_BACK);
  }
  TypeKeys(w, text);
}

Point Centre(const CControlUI& c) {
  // Applies pending layout changes first; otherwise the point could come from an outdated
  // rectangle.
  if (CPaintManagerUI* pm = c.GetManager()) pm->UpdateLayout();
  const Rect& r = c.GetPos();
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

double Contrast(ARGB a, ARGB b) {
  // Relative luminance of the sRGB channels, as the WCAG define it.
  auto luminance = [](ARGB c) {
    const double weights[] = {0.2126, 0.7152, 0.0722};
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
      // Shifts of 16, 8 and 0 pick red, green and blue; alpha is not read.
      const double v = ((c >> (16 - 8 * k)) & 0xFF) / 255.0;
      sum += weights[k] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  const double x = luminance(a) + 0.05;
  const double y = luminance(b) + 0.05;
  // Larger over smaller, so argument order does not matter. White and black give 1.05 / 0.05 = 21.
  return x > y ? x / y : y / x;
}

std::vector<std::uint8_t> MakeZip(const std::map<std::string, std::string>& files,
                                  const std::string& password) {
  static int counter = 0;
  // The process id separates test processes running at once, the counter separates calls within
  // one process.
  const auto path =
      std::filesystem::temp_directory_path() /
      ("velmox_kit_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".zip");
  std::string error;
  if (!tools::WriteZip(path, files, password, &error)) throw std::runtime_error(error);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace velmox::kit::testing
