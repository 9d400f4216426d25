// A part of a layout written once and built many times: a grid's cell, row
// or column head. The skin writes it as <Template name="..." count="n">
// holding one control element; the builder keeps it with the window's paint
// manager instead of building it, and the window builds one copy for each
// cell it shows (CDialogBuilder::BuildTemplate). Attribute values may hold
// placeholders, "{key}", which each copy fills in: names and user data
// ("box_edit_{out}_{in}"), so every copy's controls have names of their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLElement;
}

namespace velmox::kit {

class LayoutDocument;

struct LayoutTemplate {
  std::shared_ptr<const LayoutDocument> document;  // keeps `element` alive
  const tinyxml2::XMLElement* element = nullptr;   // the control element
  int count = 1;  // how many copies the layout asks for ("count", 1 when not given)
};

// What one placeholder of a template stands for in one copy: "{out}" -> 3.
struct TemplateValue {
  std::string_view key;
  int value = 0;
};

}  // namespace velmox::kit
