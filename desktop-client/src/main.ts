import 'ant-design-vue/dist/reset.css'
import { createApp } from 'vue'
import App from '@/App.vue'
import { installKit } from '@/kit'
import { createAppRouter } from '@/router'
import '@/styles/global.css'

// The whole kit is installed (every component, and message/confirm as global
// functions) without a locale, so texts the page does not give are English.
const app = createApp(App)
installKit(app)
app.use(createAppRouter()).mount('#app')
