// Resource ids of the executable, shared by the resource script and the program code. Plain
// #define lines only: the resource compiler and the layer's script reader both read this file.
#pragma once

// Templates, icon and strings.
#define IDS_DESCRIPTION 1
#define IDI_ZEPHYLS 108
#define IDD_ABOUT 109
#define IDD_CONFIG 2003

// Configuration dialog.
#define IDC_ABOUT 3
#define IDC_CHASE 1012
#define IDC_ROTATE 1013
#define IDC_SNAPSHOT 1014
#define IDC_NUM_ZEPHYLS 1015
#define IDC_NUM_CHASERS 1016
#define IDC_ZEPHYLS_SPIN 1017
#define IDC_CHASERS_SPIN 1018
#define IDC_DENSITY 1019
#define IDC_DENSITY_SPIN 1020

// About box: each link shows the text it opens.
#define IDC_MAIL_LINK 1019
#define IDC_WEB_LINK 1020
#define ZEPHYLS_MAIL_LINK "mailto:zephyls@nimbrel.org"
#define ZEPHYLS_WEB_LINK "https://www.nimbrel.org/zephyls/"
