#pragma once

// Program-wide texts shared by the windows.
namespace NKDADefs {

// Prefix of the application's compiled-in pictures.
inline constexpr const char* ImagePath = ":/KDAssistant/images/";

inline constexpr const char* kVersion = "1.50";
inline constexpr const char* kBuildID = "77107";

// Shown through the translation function of the menu bar and the browsers.
inline constexpr const char* kGuiStr_EditProjectMemo = "Edit Project Memo";

} // namespace NKDADefs
