// Export and calling-convention macros of the class library ktobj.dll.
#pragma once

#if defined(KTOBJ_BUILD)
#define KTOBJ_API __declspec(dllexport)
#else
#define KTOBJ_API __declspec(dllimport)
#endif

#ifndef KTAPI
#define KTAPI __stdcall
#endif
