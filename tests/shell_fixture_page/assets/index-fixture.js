// A stand-in page for building the shell before the real page exists.
const app = document.getElementById('app');
app.textContent = '澜卷阁 shell fixture';
app.dataset.ready = 'yes';
