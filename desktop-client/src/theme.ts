import type { ThemeConfig } from 'ant-design-vue/es/config-provider/context'

const primary = '#0f8f83'

/** The page's font stack; the kit's controls take it from the theme. */
export const FONT_STACK = "'PingFang SC', 'Microsoft YaHei', 'Noto Sans CJK SC', sans-serif"

/**
 * The kit's theme. The component tokens are given under both the names of the
 * design system (headerBg, itemSelectedBg, ...) and the names this version of
 * the kit reads (colorBgHeader, colorItemBgSelected, ...), so that they take
 * effect. The kit derives the table's header and hover colours internally;
 * global.css applies those.
 */
export const appTheme: ThemeConfig = {
  token: {
    colorPrimary: primary,
    colorSuccess: '#49a942',
    colorWarning: '#f08a24',
    colorError: '#d9363e',
    borderRadius: 6,
    fontSize: 14,
    controlHeight: 34,
    colorText: '#273244',
    colorTextSecondary: '#607086',
    colorBorder: '#e1e7ef',
    fontFamily: FONT_STACK,
  },
  components: {
    Layout: {
      headerBg: '#ffffff',
      siderBg: '#f3f6f8',
      colorBgHeader: '#ffffff',
    },
    Table: {
      headerBg: '#f3f7f9',
      headerColor: '#314052',
      rowHoverBg: '#f7fbfb',
    },
    Menu: {
      itemSelectedBg: '#e3f6f3',
      itemSelectedColor: primary,
      colorItemBgSelected: '#e3f6f3',
      colorItemTextSelected: primary,
    },
  } as ThemeConfig['components'],
}
