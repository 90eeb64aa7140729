// The identifiers of the module's page resources (pages.rc): dialogs, their controls, the tab
// titles and the icon. A control's info-line text is the string of the control's own id.
#pragma once

namespace pageres {

// Dialogs.
inline constexpr int kDlgSettings = 105;
inline constexpr int kDlgROI = 106;
inline constexpr int kDlgIO = 107;
inline constexpr int kDlgAbout = 5240;

// Tab titles (strings).
inline constexpr int kStrAboutTitle = 1;
inline constexpr int kStrSettingsTitle = 1010;
inline constexpr int kStrROITitle = 1192;
inline constexpr int kStrIOTitle = 1195;

// The info line of the settings, ROI and import/export dialogs.
inline constexpr int kInfoLine = 1013;

// Settings dialog (105): switches.
inline constexpr int kEnableDeinterlace = 1075;
inline constexpr int kEvenLines = 1087;
inline constexpr int kResize = 1091;
inline constexpr int kDoubleFrameRate = 1089;
inline constexpr int kStartWithEvenFrame = 1090;
inline constexpr int kAutoDeinterlace = 1196;
// Global pattern.
inline constexpr int kGlobalPatternEnable = 1186;
inline constexpr int kGlobalPreamble = 1139;
inline constexpr int kGlobalPreambleDeint = 1184;
inline constexpr int kGlobalPreambleNoDeint = 1185;
inline constexpr int kGlobalNoDeintFrames = 1102;
inline constexpr int kGlobalDeintFrames = 1142;
// Segment editor.
inline constexpr int kTimeFormat = 1166;
inline constexpr int kSegmentList = 1172;
inline constexpr int kAddSegment = 1173;
inline constexpr int kRemoveSegment = 1174;
inline constexpr int kSegmentUp = 1175;
inline constexpr int kSegmentDown = 1176;
inline constexpr int kSegmentOpNoDeint = 1181;
inline constexpr int kSegmentOpDeint = 1182;
inline constexpr int kSegmentOpPattern = 1183;
inline constexpr int kSegmentStartLabel = 1191;
inline constexpr int kSegmentHours = 1187;
inline constexpr int kSegmentMinutes = 1188;
inline constexpr int kSegmentSeconds = 1189;
inline constexpr int kSegmentMilliSeconds = 1190;
inline constexpr int kSegmentPreamble = 1137;
inline constexpr int kSegmentPreambleDeint = 1179;
inline constexpr int kSegmentPreambleNoDeint = 1180;
inline constexpr int kSegmentNoDeintFrames = 1138;
inline constexpr int kSegmentDeintFrames = 1140;

// ROI dialog (106): region of interest (edit and up-down per edge).
inline constexpr int kEnableROI = 1080;
inline constexpr int kROILeft = 2085;
inline constexpr int kROILeftSpin = 1081;
inline constexpr int kROITop = 1077;
inline constexpr int kROITopSpin = 1082;
inline constexpr int kROIRight = 1078;
inline constexpr int kROIRightSpin = 1083;
inline constexpr int kROIBottom = 1079;
inline constexpr int kROIBottomSpin = 1084;
// Protected area.
inline constexpr int kEnableProtected = 2086;
inline constexpr int kProtectedLeft = 2087;
inline constexpr int kProtectedLeftSpin = 2088;
inline constexpr int kProtectedTop = 2091;
inline constexpr int kProtectedTopSpin = 2092;
inline constexpr int kProtectedRight = 2089;
inline constexpr int kProtectedRightSpin = 2090;
inline constexpr int kProtectedBottom = 2093;
inline constexpr int kProtectedBottomSpin = 2094;

// Import/export dialog (107).
inline constexpr int kImport = 1193;
inline constexpr int kExport = 1194;

// About dialog (5240).
inline constexpr int kAboutIcon = 5243;
inline constexpr int kAboutProductLine = 5244;
inline constexpr int kAboutNotice = 5245;
inline constexpr int kAboutLink = 5242;

// The filter's icon.
inline constexpr int kIconFilter = 5241;

}  // namespace pageres
