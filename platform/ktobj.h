// The parts of the maker's class library ktobj.dll that the setup library uses.
#pragma once

#include <kt/EncInfo.h>
#include <kt/Exception.h>
#include <kt/Object.h>
#include <kt/String.h>
#include <kt/i18n/StringBundle.h>
#include <kt/io/OutputStream.h>
#include <kt/io/Writer.h>
#include <kt/log/AbstractLogWriter.h>
#include <kt/log/Logger.h>
