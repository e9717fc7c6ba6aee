import Antd from 'ant-design-vue'
import 'ant-design-vue/dist/reset.css'
import { createApp } from 'vue'
import App from '@/App.vue'
import { createAppRouter } from '@/router'
import '@/styles/global.css'

// The whole kit is installed (every component, and message/confirm as global
// functions) without a locale, so texts the page does not give are English.
createApp(App).use(Antd).use(createAppRouter()).mount('#app')
