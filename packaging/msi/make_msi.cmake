# Builds the MSI package from staged install components (cmake -P):
#   -DSTAGE=dir    holds one install prefix per component: setup/, tool/, simengine/
#   -DVERSION=a.b.c.d  the product version; -DOUTPUT=file.msi; -DWORK=dir for the generated source
# The product code is derived from the version, so one version is one product: installing it again is a
# maintenance run, and a package of another version finds this one through the upgrade code.
# With SOURCE_DATE_EPOCH in the environment the package is the same bytes for the same staged files: the
# cabinet's file times and the summary's times are that time, and the package code is derived from the content.
cmake_minimum_required(VERSION 3.25)
foreach(var STAGE VERSION OUTPUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_msi.cmake needs -D${var}=...")
  endif()
endforeach()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
find_program(MSIINFO msiinfo REQUIRED)

set(KEL_UPGRADE_CODE 00964EAF-3943-44E3-A0D6-8FAF3AF736E3)
set(KEL_MSI_VERSION ${VERSION})
string(UUID KEL_PRODUCT_CODE NAMESPACE ${KEL_UPGRADE_CODE} NAME "product ${VERSION}" TYPE SHA1 UPPER)
string(UUID KEL_DRIVER_ENTRY_GUID NAMESPACE ${KEL_UPGRADE_CODE} NAME "component driver entry" TYPE SHA1 UPPER)
string(UUID KEL_DSN_RECORD_GUID NAMESPACE ${KEL_UPGRADE_CODE} NAME "component data source record" TYPE SHA1 UPPER)

# One component a file, its GUID fixed by its installed path so that every version shares it.
# Appends the component elements to OUT_COMPONENTS and their references to OUT_REFS.
function(kel_components component subdir prefix out_components out_refs)
  file(GLOB files LIST_DIRECTORIES false "${STAGE}/${component}/${subdir}/*")
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "nothing staged in ${STAGE}/${component}/${subdir}")
  endif()
  set(components "${${out_components}}")
  set(refs "${${out_refs}}")
  foreach(path ${files})
    get_filename_component(name ${path} NAME)
    string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" id "${prefix}_${name}")
    string(UUID guid NAMESPACE ${KEL_UPGRADE_CODE} NAME "component ${subdir}/${name}" TYPE SHA1 UPPER)
    string(APPEND components
      "            <Component Id=\"${id}\" Guid=\"${guid}\">\n"
      "              <File Id=\"${id}\" Name=\"${name}\" Source=\"${component}/${subdir}/${name}\" KeyPath=\"yes\" />\n"
      "            </Component>\n")
    string(APPEND refs "      <ComponentRef Id=\"${id}\" />\n")
  endforeach()
  set(${out_components} "${components}" PARENT_SCOPE)
  set(${out_refs} "${refs}" PARENT_SCOPE)
endfunction()

set(KEL_BIN_COMPONENTS "")
set(KEL_SIM_COMPONENTS "")
set(KEL_SETUP_REFS "")
set(KEL_TOOL_REFS "")
set(KEL_SIM_REFS "")
kel_components(setup bin bin KEL_BIN_COMPONENTS KEL_SETUP_REFS)
kel_components(tool bin bin KEL_BIN_COMPONENTS KEL_TOOL_REFS)
kel_components(simengine simengine sim KEL_SIM_COMPONENTS KEL_SIM_REFS)
foreach(required setup/bin/kelsetup.dll simengine/simengine/kelsiminstall.exe msica/actions/kelmsica.dll)
  if(NOT EXISTS "${STAGE}/${required}")
    message(FATAL_ERROR "the package needs ${STAGE}/${required}")
  endif()
endforeach()

# The file version of a PE file's version resource (its VS_FIXEDFILEINFO), or empty: Windows Installer replaces
# a versioned file by version, and wixl leaves the File table's Version column empty.
function(kel_file_version path out)
  file(READ ${path} hex HEX)
  string(FIND "${hex}" "bd04effe" at)
  set(version "")
  math(EXPR odd "${at} % 2")
  if(at GREATER -1 AND odd EQUAL 0)
    math(EXPR at "${at} + 16")
    string(SUBSTRING "${hex}" ${at} 16 words)
    set(parts "")
    # Two little-endian 32-bit words, each high half first: major.minor, then build.revision.
    foreach(start 4 0 12 8)
      string(SUBSTRING "${words}" ${start} 4 le)
      string(SUBSTRING "${le}" 2 2 hi)
      string(SUBSTRING "${le}" 0 2 lo)
      math(EXPR n "0x${hi}${lo}")
      list(APPEND parts ${n})
    endforeach()
    list(JOIN parts "." version)
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(wxs ${WORK}/kelodbc.wxs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelodbc.wxs.in ${wxs} @ONLY)
set(built ${WORK}/kelodbc.msi)
file(REMOVE ${built})
set(wixl ${WIXL})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # wixl writes the clock's time into the summary and each staged file's time into the cabinet.
  find_program(FAKETIME faketime REQUIRED)
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${STAGE}/*")
  execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${STAGE} ${staged} COMMAND_ERROR_IS_FATAL ANY)
  # A date without '@' stops faketime's clock there; it is read in the local zone, so in UTC, as string(TIMESTAMP)
  # gives SOURCE_DATE_EPOCH's.
  string(TIMESTAMP frozen "%Y-%m-%d %H:%M:%S" UTC)
  set(wixl ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "${frozen}" ${WIXL})
endif()
execute_process(COMMAND ${wixl} -a x86 -o ${built} ${wxs} WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)

# What wixl cannot say is set in the built database: the ODBC tables, the schedule, custom action types, file
# versions.
set(sql
  # The driver entry. InstallODBC names the setup library's folder and file in Driver and Setup and counts the
  # use; it runs just before WriteRegistryValues, whose Driver value (the driver library) then replaces its own.
  # It counts a use when the product is installed, and in a maintenance run (a repair, or Wine's msiexec /i of
  # an installed product, which reinstalls every feature) only when the entry has gone.
  "CREATE TABLE `ODBCDriver` (`Driver` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, `Description` CHAR(255) NOT NULL, `File_` CHAR(72) NOT NULL, `File_Setup` CHAR(72) PRIMARY KEY `Driver`)"
  "INSERT INTO `ODBCDriver` (`Driver`, `Component_`, `Description`, `File_`, `File_Setup`) VALUES ('KelDriver', 'DriverEntry', 'Kel ODBC Engine Interface', 'bin_kelsetup.dll', 'bin_kelsetup.dll')"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveODBC', '', 2400)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('InstallODBC', 'NOT Installed OR NOT KELENTRY_USAGE', 4990)"
  # The old version goes before anything is installed, so that its removal cannot take the driver entry's
  # value or files from the new one, and after InstallInitialize, so that Windows Installer brings it back when a
  # later step fails (Wine's msiexec does not: KelDsnPrepare, an immediate action before it, asks everything that
  # can refuse a data source first, and KelDsnHandOver takes the older package's record of its data sources just
  # before, so that its removal leaves them). The same version with another build number is an upgrade too.
  "UPDATE `InstallExecuteSequence` SET `Sequence` = 1503 WHERE `Action` = 'RemoveExistingProducts'"
  "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
  "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${KEL_UPGRADE_CODE}}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
  "UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED<SEMICOLON>WIX_UPGRADE_DETECTED<SEMICOLON>KELDRIVER<SEMICOLON>KELDSN<SEMICOLON>KELDBQ<SEMICOLON>KELDESCRIPTION<SEMICOLON>KELDSNSCOPE<SEMICOLON>KELDSNATTRIBUTES<SEMICOLON>KELDSNKEEPEXISTING<SEMICOLON>KELDSNKEEPUNKNOWNKEYS<SEMICOLON>KELDSNRECORD<SEMICOLON>KELDSNMADE<SEMICOLON>KELDSNMADESCOPE' WHERE `Property` = 'SecureCustomProperties'"
  # The product's folder is the driver entry's too, so that RemoveFolders takes it once its subfolders are gone.
  "INSERT INTO `CreateFolder` (`Directory_`, `Component_`) VALUES ('INSTALLFOLDER', 'DriverEntry')"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveFolders', '', 3600)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('CreateFolders', '', 3700)"
  # Custom action types: property settings (51) are plain; the undo of the engine layout is a rollback action.
  "UPDATE `CustomAction` SET `Type` = 51 WHERE `Type` = 2099"
  "UPDATE `CustomAction` SET `Type` = 3410 WHERE `Action` = 'SimEngineLayoutUndo'"
  # The data source actions (a DLL in the Binary table, 1): the check immediate; the undos rollback actions (1280);
  # the system data source's actions in the system context (2048), the user's as the user; undo and removal
  # ignore what they return (64).
  "UPDATE `CustomAction` SET `Type` = 1 WHERE `Action` = 'KelDsnPrepare'"
  "UPDATE `CustomAction` SET `Type` = 1 WHERE `Action` = 'KelDsnCheckEvaluation'"
  "UPDATE `CustomAction` SET `Type` = 1 WHERE `Action` = 'KelDsnHandOver'"
  "UPDATE `CustomAction` SET `Type` = 3393 WHERE `Action` = 'KelDsnHandOverUndo'"
  "UPDATE `CustomAction` SET `Type` = 3393 WHERE `Action` = 'KelDsnAddMachineUndo'"
  "UPDATE `CustomAction` SET `Type` = 3073 WHERE `Action` = 'KelDsnAddMachine'"
  "UPDATE `CustomAction` SET `Type` = 1345 WHERE `Action` = 'KelDsnAddUserUndo'"
  "UPDATE `CustomAction` SET `Type` = 1025 WHERE `Action` = 'KelDsnAddUser'"
  "UPDATE `CustomAction` SET `Type` = 3137 WHERE `Action` = 'KelDsnRemoveMachine'"
  "UPDATE `CustomAction` SET `Type` = 1089 WHERE `Action` = 'KelDsnRemoveUser'")
# The Driver value's default, in both sequences (the execute sequence alone runs under /qn): the first engine
# installation recorded, then (once feature states are known) the simulated engine being installed, then the
# bare name.
set(order 51)
foreach(kind ClientLM ClientCU WorkgroupLM WorkgroupCU ServerLM ServerCU)
  string(REGEX REPLACE "(..)$" "_\\1" property "${kind}")
  string(TOUPPER "KELENGINE_${property}" property)
  foreach(table InstallUISequence InstallExecuteSequence)
    list(APPEND sql "INSERT INTO `${table}` (`Action`, `Condition`, `Sequence`) VALUES ('DriverFrom${kind}', 'NOT KELDRIVER AND ${property}', ${order})")
  endforeach()
  math(EXPR order "${order} + 1")
endforeach()
# The simulated engine registers itself only where no engine is registered in any form, or where the registration
# is its own from before (a repair, or the upgrade whose removal of the older package takes it).
set(engine_free "(NOT KELENGINE_CLIENT_REGISTERED OR KELENGINE_CLIENT_REGISTERED=SIMENGINEHOME)")
foreach(other CLIENT_CU WORKGROUP WORKGROUP_CU SERVER SERVER_CU)
  string(APPEND engine_free " AND NOT KELENGINE_${other}_REGISTERED")
endforeach()
set(engine_free "(${engine_free})")
list(APPEND sql
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SetSimEngineHome', '', 1001)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('DriverFromSimulatedEngine', 'NOT KELDRIVER AND (&SimulatedEngine=3)', 1201)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('DriverByName', 'NOT KELDRIVER', 1202)"
  # The simulated engine's installation is laid out by its installer once the files are there (registered as the
  # machine's client engine unless another engine is), and removed while the installer is still there; a failed
  # install undoes the layout.
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SimEngineRemove', '$sim_kelsiminstall.exe=2', 3400)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SimEngineLayoutUndo', '$sim_kelsiminstall.exe=3', 4001)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SimEngineLayout', '$sim_kelsiminstall.exe=3 AND ${engine_free}', 4002)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SimEngineLayoutUnregistered', '$sim_kelsiminstall.exe=3 AND NOT ${engine_free}', 4003)"
  # The data source of KELDSN and the ones earlier packages made: checked before costing (which then knows
  # whether the record is written) and before the older package is removed; made (or kept) once the driver entry
  # has its Driver value, an undo scheduled first; an uninstall that is no upgrade's removal takes the ones the
  # record names while the setup library is still there.
  "UPDATE `Component` SET `Condition` = 'KELDSNRECORD' WHERE `Component` = 'DataSourceRecord'"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnPrepare', '(KELDSN OR KELDSNRECORD OR KELDSNMADE) AND NOT (REMOVE~=\"ALL\")', 995)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnCheckEvaluation', 'KELDSNUNASKEDDBQ AND (&SimulatedEngine=3) AND ${engine_free}', 1010)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SetKelDsnRemoveMachine', 'KELDSNRECORD', 1451)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnHandOverUndo', 'WIX_UPGRADE_DETECTED AND KelDsnHandOverUndo', 1501)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnHandOver', 'WIX_UPGRADE_DETECTED AND KelDsnHandOverUndo', 1502)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SetKelDsnRemoveUser', 'KELDSNRECORD', 1452)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnRemoveMachine', 'KELDSNRECORD AND REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 2300)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnRemoveUser', 'KELDSNRECORD AND REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 2301)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnAddMachineUndo', 'KelDsnAddMachine', 5010)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnAddMachine', 'KelDsnAddMachine', 5011)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnAddUserUndo', 'KelDsnAddUser', 5012)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KelDsnAddUser', 'KelDsnAddUser', 5013)")
foreach(component setup tool simengine)
  file(GLOB files LIST_DIRECTORIES false "${STAGE}/${component}/*/*")
  foreach(path ${files})
    kel_file_version(${path} version)
    if(version)
      get_filename_component(name ${path} NAME)
      list(APPEND sql "UPDATE `File` SET `Version` = '${version}', `Language` = '1033' WHERE `FileName` = '${name}'")
    endif()
  endforeach()
endforeach()
# A list item cannot hold a semicolon: <SEMICOLON> stands for one.
foreach(query ${sql})
  string(REPLACE "<SEMICOLON>" ";" query "${query}")
  execute_process(COMMAND ${MSIBUILD} ${built} -q "${query}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "msibuild refused: ${query}")
  endif()
endforeach()

# The package code names this exact package: wixl makes a random one, so it is derived from the package's bytes
# with a fixed one in its place. msibuild sets it with the subject, author and template, which are kept.
execute_process(COMMAND ${MSIINFO} suminfo ${built} OUTPUT_VARIABLE suminfo COMMAND_ERROR_IS_FATAL ANY)
foreach(field Subject Author Template)
  if(NOT suminfo MATCHES "(^|\n)${field}: ([^\n]*)")
    message(FATAL_ERROR "no ${field} in the summary of ${built}")
  endif()
  set(summary_${field} "${CMAKE_MATCH_2}")
endforeach()
function(kel_set_package_code code)
  execute_process(COMMAND ${MSIBUILD} ${built} -s "${summary_Subject}" "${summary_Author}" "${summary_Template}" "{${code}}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
kel_set_package_code(00000000-0000-0000-0000-000000000000)
file(SHA256 ${built} content)
string(UUID package_code NAMESPACE ${KEL_UPGRADE_CODE} NAME "package ${content}" TYPE SHA1 UPPER)
kel_set_package_code(${package_code})

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY_FILE ${built} ${OUTPUT})
