#pragma once

#include <string>

// Every file the programs keep lies in a folder named by a folder kind and a folder name
// ("Velnor"). Folder paths end with "/".
//
// Folder kinds:
//   0 common application data, 3 public documents, 5 program-data root: $VELNOR_SYSTEM_DATA_DIR
//   1 roaming application data: $XDG_CONFIG_HOME (default ~/.config)
//   2 local application data:   $XDG_DATA_HOME (default ~/.local/share)
//   4 the user's documents:      XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents
// Any other kind does not resolve.
enum FolderKind : int {
  kFolderCommonData = 0,
  kFolderRoamingData = 1,
  kFolderLocalData = 2,
  kFolderPublicDocuments = 3,
  kFolderDocuments = 4,
  kFolderProgramData = 5,
};

// The kind's folder, ending with "/". False (path untouched) when the kind does not resolve.
bool GetFolderPath(int kind, std::string& path);

// The kind's folder, the folder name, "/" and the file name; with an empty file name the
// folder's own path with its trailing "/". Nothing is created. False (path untouched) when the
// kind does not resolve.
bool GetFolderFilePath(int kind, const std::string& folderName, const std::string& fileName,
                       std::string& path);

// The program's data folder shared by all users: $VELNOR_SYSTEM_DATA_DIR/Velnor/, created
// (the last level only). Empty when it cannot be resolved or created.
std::string GetAppDataFolder();

// The user data folder (kind 2, "Velnor") followed by "Models/"; only "Models" is created, so
// this is empty while the user data folder does not exist yet.
std::string GetModelsFolder();

// Kind 3 when shared by all users, else kind 4, then "Velnor/" and the folder's own name; both
// levels are created. Empty on failure.
std::string GetReceivedFilesFolder(bool sharedByAllUsers);
std::string GetSessionRecordsFolder(bool sharedByAllUsers);

// The running executable's folder, ending with "/"; empty when it cannot be read.
std::string GetExecutableFolder();
std::string GetDeepFilterModelPath();  // executable folder + "deep_filter_model.tar.gz"
std::string GetDenoiserModelPath();    // executable folder + "denoiser_model.blob"
std::string GetBackgroundsFolder();    // executable folder + "backgrounds/"

// The user's own folder "velnor-<uid>" in $TMPDIR (else "/tmp"), made 0700, ending with "/".
// Empty when it cannot be made or is a link or another user's.
std::string GetTempFolder();

// Asks velnor-core on the Service pipe for its log folder; empty when it has none to give.
std::string GetLogPathFromCore();
