#pragma once
// Numbers of the skin's strings and pictures that the program asks for by
// name. The skin bundle (skins/strings.txt, skins/strings-ru.txt, the pictures
// of Helvor.qrc) holds the texts under these numbers; a number here is an
// interface to those files and never changes.

namespace helvor::skin_id {

// Strings ------------------------------------------------------------------

// The history chart's legend captions of the six parameters (102..107) and the
// headings of the value row (123 the date, 108..113 the parameters).
inline constexpr int kLegendFirst = 102;
inline constexpr int kHeadingDate = 123;
inline constexpr int kHeadingFirst = 108;
// Tooltips of the value row's headings: 160 the date, 154..159 the parameters.
inline constexpr int kTipDate = 160;
inline constexpr int kTipFirst = 154;

// Commands.
inline constexpr int kStart = 114;
inline constexpr int kPolarity = 115;
inline constexpr int kPrint = 116;
inline constexpr int kHelp = 117;
inline constexpr int kExit = 118;
inline constexpr int kStop = 127;

// The program's name, the title of every message box.
inline constexpr int kProgramName = 128;

// Measurement control.
inline constexpr int kAskAfterV3R = 151;
inline constexpr int kAskAfterV2 = 152;
inline constexpr int kAskBeforeSave = 153;
inline constexpr int kAskRetrySave = 173;
inline constexpr int kAskDiscard = 174;
inline constexpr int kDiscardIncomplete = 175; // %s what is left on disk

// Comments and the patient's usual range.
inline constexpr int kNoteKept = 176; // %s why the database refused it
inline constexpr int kCloseLosingNote = 177; // %s why
inline constexpr int kNoteLost = 178; // %s why
inline constexpr int kBaselineNotKept = 308; // %s why

// The amplifier.
inline constexpr int kDeviceKeysMissing = 180; // %s keys, %s settings file, %s defaults file
inline constexpr int kDevicePermission = 181; // %s node, %s group, %s group
inline constexpr int kDriverNotLoaded = 182; // %s library, %s reason
inline constexpr int kThreadRefused = 183; // %s reason
inline constexpr int kAmplifierStateFirst = 440; // 440..443: none, connected, recording, lost
inline constexpr int kAmplifierBadgeName = 444;
inline constexpr int kNoAmplifier = 445; // %s the drivers tried
inline constexpr int kManualUnavailable = 446; // %s the manual's path

// Pictures -----------------------------------------------------------------

inline constexpr int kPictureIdle = 971; // the torso without electrodes
// Electrode picture and badge of each lead.
inline constexpr int kPictureV3R = 935, kBadgeV3R = 974;
inline constexpr int kPictureV2 = 933, kBadgeV2 = 973;
inline constexpr int kPictureV6 = 937, kBadgeV6 = 975;
inline constexpr int kPictureLogo = 961;

} // namespace helvor::skin_id
