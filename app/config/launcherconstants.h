#pragma once

// Values that every part of the launcher shares and that are the same for every installation.
inline constexpr char kUserAgent[] = "Pebblecrest-Launcher";
inline constexpr char kLauncherVersion[] = "2.0.1";
inline constexpr char kPlatformName[] = "win32";
