#pragma once

// Program-wide texts shared by the windows.
namespace NKDADefs {

// Prefix of the application's compiled-in pictures.
inline constexpr const char* ImagePath = ":/KDAssistant/images/";

inline constexpr const char* kVersion = "1.50";
inline constexpr const char* kBuildID = "77107";

} // namespace NKDADefs
