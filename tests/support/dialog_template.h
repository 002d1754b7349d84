// Reading a dialog template back from a module's resources, as the resource
// compiler wrote it: the dialog's style, size, caption and font, and each control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One control of a template as the resource holds it.
struct TemplateItem {
  int id;
  std::wstring className;  // lower case; the predefined ones by name
  std::wstring text;
  DWORD style;
  short x, y, cx, cy;
};

struct DialogTemplate {
  DWORD style;
  short cx, cy;
  std::wstring caption;
  int pointSize;
  std::wstring font;
  std::vector<TemplateItem> items;
};

// Reads dialog template `number` (a DLGTEMPLATEEX) from `module`'s resources.
// False when there is none or it is of the older DLGTEMPLATE form.
bool ReadTemplate(HMODULE module, int number, DialogTemplate& result);
