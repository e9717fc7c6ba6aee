// The built-in formula and symbol library: ready TeX snippets that the teacher
// copies into a question field. A formula or symbol carries its delimiters
// ("$...$" inline, "$$...$$" display) so it pastes unchanged; a phonetic sign
// is plain text between slashes.

/** One card: its caption and the exact text copied. */
export interface LibraryRow {
  label: string
  latex: string
}

export interface LibraryCategory {
  key: string
  name: string
  items: LibraryRow[]
}

export type LibraryTabKey = 'formula' | 'symbol' | 'phonetic'

export interface LibraryTab {
  key: LibraryTabKey
  name: string
  categories: LibraryCategory[]
}

const raw = String.raw

function rows(...pairs: Array<[string, string]>): LibraryRow[] {
  return pairs.map(([label, latex]) => ({ label, latex }))
}

export const formulaCategories: LibraryCategory[] = [
  {
    key: 'algebra',
    name: '代数',
    items: rows(
      ['因式乘积', raw`$(x+a)(x+b)=x^2+(a+b)x+ab$`],
      ['勾股根式', raw`$c=\sqrt{a^2+b^2}$`],
      ['分式幂', raw`$\left(\frac{a}{b}\right)^n=\frac{a^n}{b^n}$`],
      ['异分母加减', raw`$\frac{a}{b}\pm\frac{c}{d}=\frac{ad\pm bc}{bd}$`],
      ['双曲线标准式', raw`$\frac{x^2}{a^2}-\frac{y^2}{b^2}=1$`],
      ['根式有理化', raw`$\frac{1}{\sqrt{a}+\sqrt{b}}=\frac{\sqrt{a}-\sqrt{b}}{a-b}$`],
      ['n 次根式', raw`$\sqrt[n]{a^m}=a^{\frac{m}{n}}$`],
      ['一元二次求根', raw`$x=\frac{-b\pm\sqrt{b^2-4ac}}{2a}$`],
      ['点斜式', raw`$y-y_0=k(x-x_0)$`],
      ['圆的参数方程', raw`$$\begin{cases}x=a+r\cos\theta\\y=b+r\sin\theta\end{cases}$$`],
      ['三次单位根', raw`$\omega=-\frac{1}{2}\pm\frac{\sqrt{3}}{2}i,\ \omega^3=1$`],
      [
        '判别式分类',
        raw`$$\Delta=b^2-4ac\begin{cases}>0 & \text{有两个不相等的实数根}\\=0 & \text{有两个相等的实数根}\\<0 & \text{没有实数根}\end{cases}$$`,
      ],
      ['韦达定理', raw`$$\begin{gathered}x_1+x_2=-\frac{b}{a}\\x_1x_2=\frac{c}{a}\end{gathered}$$`],
    ),
  },
  {
    key: 'geometry',
    name: '几何',
    items: rows(
      ['三角形', raw`$\triangle ABC$`],
      ['平行传递', raw`$$\left.\begin{array}{l}a \parallel b\\ b \parallel c\end{array}\right\}\Rightarrow a \parallel c$$`],
      [
        '线面垂直推出面面垂直',
        raw`$$\left.\begin{array}{l}a \perp \alpha\\ a \subset \beta\end{array}\right\}\Rightarrow \alpha \perp \beta$$`,
      ],
      ['同垂直同一平面', raw`$$\left.\begin{array}{l}a \perp \alpha\\ b \perp \alpha\end{array}\right\}\Rightarrow a \parallel b$$`],
      [
        '交线判定',
        raw`$$\left.\begin{array}{l}a \parallel \alpha\\ a \subset \beta\\ \alpha \cap \beta = b\end{array}\right\}\Rightarrow a \parallel b$$`,
      ],
      [
        '面面垂直性质',
        raw`$$\left.\begin{array}{l}\alpha \perp \beta\\ \alpha \cap \beta = l\\ a \subset \alpha\\ a \perp l\end{array}\right\}\Rightarrow a \perp \beta$$`,
      ],
      [
        '面面平行判定',
        raw`$$\left.\begin{array}{l}a \subset \alpha,\ b \subset \alpha\\ a \cap b = P\\ a \parallel \beta,\ b \parallel \beta\end{array}\right\}\Rightarrow \alpha \parallel \beta$$`,
      ],
      ['弧 AB', raw`$\overset{\frown}{AB}$`],
      ['角 ABC', raw`$\angle ABC$`],
      ['角度', raw`$\angle A=60^\circ$`],
      ['线段垂直', raw`$AB\perp CD$`],
      ['线段平行', raw`$AB\parallel CD$`],
      ['线段 AB', raw`$\overline{AB}$`],
      ['向量 AB', raw`$\overrightarrow{AB}$`],
      ['圆 O', raw`$\odot O$`],
      ['三角形相似', raw`$\triangle ABC\sim\triangle DEF$`],
      ['三角形全等', raw`$\triangle ABC\cong\triangle DEF$`],
      ['三角形面积', raw`$S=\frac{1}{2}ab\sin C$`],
      ['余弦定理', raw`$c^2=a^2+b^2-2ab\cos C$`],
    ),
  },
  {
    key: 'inequality',
    name: '不等式',
    items: rows(
      ['传递性', raw`$a>b,\ b>c\Rightarrow a>c$`],
      ['加法性质', raw`$a>b\Rightarrow a+c>b+c$`],
      ['正数乘法性质', raw`$a>b,\ c>0\Rightarrow ac>bc$`],
      ['乘法变号', raw`$a>b,\ c<0\Rightarrow ac<bc$`],
      ['绝对值差', raw`$\left||a|-|b|\right|\le|a-b|$`],
      ['绝对值范围', raw`$-|a|\le a\le|a|$`],
      ['绝对值小于 b', raw`$|x|<b\Leftrightarrow -b<x<b\ (b>0)$`],
      ['三角不等式', raw`$|a+b|\le|a|+|b|$`],
      ['幂与根式单调性', raw`$a>b>0\Rightarrow a^n>b^n,\ \sqrt[n]{a}>\sqrt[n]{b}\ (n\ge2)$`],
      [
        '柯西不等式',
        raw`$\left(\sum_{k=1}^{n}a_kb_k\right)^2\le\left(\sum_{k=1}^{n}a_k^2\right)\left(\sum_{k=1}^{n}b_k^2\right)$`,
      ],
      ['算术几何平均', raw`$\frac{a+b}{2}\ge\sqrt{ab}\ (a,b>0)$`],
      ['平方平均', raw`$\sqrt{\frac{a^2+b^2}{2}}\ge\frac{a+b}{2}$`],
      [
        '四种平均数',
        raw`$$\begin{gathered}\frac{2}{\frac{1}{a}+\frac{1}{b}}\le\sqrt{ab}\le\frac{a+b}{2}\le\sqrt{\frac{a^2+b^2}{2}}\\(a,b>0)\end{gathered}$$`,
      ],
    ),
  },
  {
    key: 'integral',
    name: '积分',
    items: rows(
      ['幂函数导数', raw`$(x^n)'=nx^{n-1}$`],
      ['指数函数导数', raw`$(a^x)'=a^x\ln a$`],
      ['对数函数导数', raw`$(\log_a x)'=\frac{1}{x\ln a}$`],
      ['正弦导数', raw`$(\sin x)'=\cos x$`],
      ['余弦导数', raw`$(\cos x)'=-\sin x$`],
      ['常数积分', raw`$\int k\,dx=kx+C$`],
      ['正切导数', raw`$(\tan x)'=\sec^2x$`],
      ['余切导数', raw`$(\cot x)'=-\csc^2x$`],
      ['倒数积分', raw`$\int\frac{1}{x}\,dx=\ln|x|+C$`],
      ['反正弦积分', raw`$\int\frac{1}{\sqrt{1-x^2}}\,dx=\arcsin x+C$`],
      ['反正切积分', raw`$\int\frac{1}{1+x^2}\,dx=\arctan x+C$`],
      ['分部积分', raw`$\int u\frac{dv}{dx}\,dx=uv-\int\frac{du}{dx}v\,dx$`],
      ['傅里叶反变换', raw`$f(x)=\frac{1}{2\pi}\int_{-\infty}^{\infty}F(\omega)e^{i\omega x}\,d\omega$`],
      ['幂函数积分', raw`$\int x^n\,dx=\frac{x^{n+1}}{n+1}+C\ (n\ne-1)$`],
    ),
  },
  {
    key: 'matrix',
    name: '矩阵',
    items: rows(
      ['二阶单位矩阵', raw`$\begin{pmatrix}1&0\\0&1\end{pmatrix}$`],
      ['三阶矩阵', raw`$\begin{pmatrix}a_{11}&a_{12}&a_{13}\\a_{21}&a_{22}&a_{23}\\a_{31}&a_{32}&a_{33}\end{pmatrix}$`],
      [
        '一般矩阵',
        raw`$$A=\begin{pmatrix}a_{11}&a_{12}&\cdots&a_{1n}\\a_{21}&a_{22}&\cdots&a_{2n}\\\vdots&\vdots&\ddots&\vdots\\a_{m1}&a_{m2}&\cdots&a_{mn}\end{pmatrix}$$`,
      ],
      ['对称反对称', raw`$$\begin{gathered}A^{\mathrm T}=A\ \text{（对称）}\\B^{\mathrm T}=-B\ \text{（反对称）}\end{gathered}$$`],
      ['零矩阵', raw`$O=\begin{pmatrix}0&0\\0&0\end{pmatrix}$`],
      ['矩阵记号', raw`$A=(a_{ij})_{m\times n}$`],
      ['矩阵乘法', raw`$$\begin{gathered}C=AB\\c_{ij}=\sum_{k=1}^{n}a_{ik}b_{kj}\end{gathered}$$`],
      ['向量叉乘', raw`$$\vec a\times\vec b=\begin{vmatrix}\vec i&\vec j&\vec k\\a_1&a_2&a_3\\b_1&b_2&b_3\end{vmatrix}$$`],
    ),
  },
  {
    key: 'trigonometry',
    name: '三角',
    items: rows(
      ['欧拉形式', raw`$e^{i\theta}=\cos\theta+i\sin\theta$`],
      ['余角', raw`$\sin\left(\frac{\pi}{2}-\alpha\right)=\cos\alpha$`],
      ['正弦半角', raw`$\sin\frac{\alpha}{2}=\pm\sqrt{\frac{1-\cos\alpha}{2}}$`],
      ['余弦半角', raw`$\cos\frac{\alpha}{2}=\pm\sqrt{\frac{1+\cos\alpha}{2}}$`],
      ['正切半角', raw`$\tan\frac{\alpha}{2}=\frac{\sin\alpha}{1+\cos\alpha}=\frac{1-\cos\alpha}{\sin\alpha}$`],
      ['正弦和差化积', raw`$\sin\alpha+\sin\beta=2\sin\frac{\alpha+\beta}{2}\cos\frac{\alpha-\beta}{2}$`],
      ['正弦差化积', raw`$\sin\alpha-\sin\beta=2\cos\frac{\alpha+\beta}{2}\sin\frac{\alpha-\beta}{2}$`],
      ['余弦和化积', raw`$\cos\alpha+\cos\beta=2\cos\frac{\alpha+\beta}{2}\cos\frac{\alpha-\beta}{2}$`],
      ['余弦差化积', raw`$\cos\alpha-\cos\beta=-2\sin\frac{\alpha+\beta}{2}\sin\frac{\alpha-\beta}{2}$`],
      ['余弦定理', raw`$\cos C=\frac{a^2+b^2-c^2}{2ab}$`],
      ['正弦定理', raw`$\frac{\sin A}{a}=\frac{\sin B}{b}=\frac{\sin C}{c}=\frac{1}{2R}$`],
      [
        '诱导公式一',
        raw`$$\begin{gathered}\sin(2k\pi+\alpha)=\sin\alpha\\\cos(2k\pi+\alpha)=\cos\alpha\\\tan(2k\pi+\alpha)=\tan\alpha\end{gathered}$$`,
      ],
      [
        '诱导公式二',
        raw`$$\begin{gathered}\sin(\pi+\alpha)=-\sin\alpha\\\cos(\pi+\alpha)=-\cos\alpha\\\tan(\pi+\alpha)=\tan\alpha\end{gathered}$$`,
      ],
    ),
  },
  {
    key: 'statistics',
    name: '统计',
    items: rows(
      ['组合数', raw`$C_n^k=\binom{n}{k}$`],
      ['组合数阶乘式', raw`$C_n^m=\frac{n!}{m!(n-m)!}$`],
      ['求和', raw`$\sum_{i=1}^{n}x_i=x_1+x_2+\cdots+x_n$`],
      ['平方和', raw`$\sum_{i=1}^{n}i^2=\frac{n(n+1)(2n+1)}{6}$`],
      ['样本序列', raw`$x_1,x_2,\cdots,x_n$`],
      ['标准化', raw`$Z=\frac{X-\mu}{\sigma}$`],
      ['离差平方和', raw`$\sum_{i=1}^{n}(x_i-\overline{x})^2$`],
      ['独立事件', raw`$P(AB)=P(A)P(B)$`],
      ['二项分布', raw`$P(E)=\binom{n}{k}p^k(1-p)^{n-k}$`],
      ['极限概率', raw`$\lim_{n\to\infty}P\left(\left|\frac{m}{n}-p\right|<\varepsilon\right)=1$`],
      ['无穷并事件', raw`$P\left(\bigcup_{i=1}^{\infty}A_i\right)=\sum_{i=1}^{\infty}P(A_i)$`],
      ['概率边界', raw`$0\le P(A)\le1$`],
      ['概率非负性', raw`$P(A)\ge0$`],
      ['有限并事件', raw`$P\left(\bigcup_{i=1}^{n}A_i\right)=\sum_{i=1}^{n}P(A_i)$`],
      ['超几何分布', raw`$P(X=k)=\frac{C_M^kC_{N-M}^{n-k}}{C_N^n}$`],
      ['排列数', raw`$A_n^m=\frac{n!}{(n-m)!}$`],
    ),
  },
  {
    key: 'sequence',
    name: '数列',
    items: rows(
      ['等比通项', raw`$a_n=a_1q^{n-1}$`],
      ['等差通项', raw`$a_n=a_1+(n-1)d$`],
      ['等差求和一', raw`$S_n=na_1+\frac{n(n-1)}{2}d$`],
      ['等差求和二', raw`$S_n=\frac{n(a_1+a_n)}{2}$`],
      ['裂项一', raw`$\frac{1}{n(n+1)}=\frac{1}{n}-\frac{1}{n+1}$`],
      ['裂项二', raw`$\frac{1}{n(n+k)}=\frac{1}{k}\left(\frac{1}{n}-\frac{1}{n+k}\right)$`],
      ['裂项三', raw`$\frac{1}{\sqrt{n}+\sqrt{n+1}}=\sqrt{n+1}-\sqrt{n}$`],
      ['复合裂项', raw`$\frac{1}{n(n+1)(n+2)}=\frac{1}{2}\left[\frac{1}{n(n+1)}-\frac{1}{(n+1)(n+2)}\right]$`],
      ['等差数列相加', raw`$1+2+3+\cdots+n=\frac{n(n+1)}{2}$`],
      ['二项式展开', raw`$(a+b)^n=\sum_{k=0}^{n}\binom{n}{k}a^{n-k}b^k$`],
    ),
  },
  {
    key: 'physics',
    name: '物理',
    items: rows(
      ['合力平衡', raw`$\sum_{i}\vec F_i=0$`],
      ['牛顿第二定律', raw`$\vec F=m\vec a$`],
      ['作用反作用', raw`$\vec F_{12}=-\vec F_{21}$`],
      ['引力势能', raw`$E_p=-\frac{GMm}{r}$`],
      ['库仑定律', raw`$F=k\frac{q_1q_2}{r^2}$`],
      ['静电场环路', raw`$\oint_L\vec E\cdot d\vec l=0$`],
      ['毕奥萨伐尔', raw`$d\vec B=\frac{\mu_0}{4\pi}\frac{I\,d\vec l\times\hat r}{r^2}$`],
      ['安培力', raw`$\vec F=I\vec L\times\vec B$`],
      ['感应电动势', raw`$\varepsilon=BLv$`],
      ['电通量', raw`$\Phi_E=\oint_S\vec E\cdot d\vec S$`],
      ['法拉第定律', raw`$\varepsilon=-\frac{d\Phi_B}{dt}$`],
      ['安培麦克斯韦定律', raw`$\oint_L\vec B\cdot d\vec l=\mu_0I+\mu_0\varepsilon_0\frac{d\Phi_E}{dt}$`],
      ['焦耳热', raw`$Q=I^2Rt$`],
      ['万有引力', raw`$F=G\frac{m_1m_2}{r^2}$`],
      ['光电效应', raw`$E_k=h\nu-W_0$`],
      ['德布罗意波长', raw`$\lambda=\frac{h}{p}$`],
      ['不确定关系', raw`$\Delta x\,\Delta p\ge\frac{\hbar}{2}$`],
      ['长度收缩', raw`$L=L_0\sqrt{1-\frac{v^2}{c^2}}$`],
      ['简谐振动', raw`$x=A\cos(\omega t+\varphi)$`],
      ['波函数', raw`$y=A\cos\left[\omega\left(t-\frac{x}{u}\right)+\varphi\right]$`],
      [
        '麦克斯韦方程组',
        raw`$$\begin{gathered}\nabla\cdot\mathbf E=\frac{\rho}{\varepsilon_0}\\\nabla\cdot\mathbf B=0\\\nabla\times\mathbf E=-\frac{\partial\mathbf B}{\partial t}\\\nabla\times\mathbf B=\mu_0\mathbf J+\mu_0\varepsilon_0\frac{\partial\mathbf E}{\partial t}\end{gathered}$$`,
      ],
      [
        '宏观麦克斯韦方程组',
        raw`$$\begin{gathered}\nabla\cdot\mathbf D=\rho_f\\\nabla\cdot\mathbf B=0\\\nabla\times\mathbf E=-\frac{\partial\mathbf B}{\partial t}\\\nabla\times\mathbf H=\mathbf J_f+\frac{\partial\mathbf D}{\partial t}\end{gathered}$$`,
      ],
    ),
  },
]

export const symbolCategories: LibraryCategory[] = [
  {
    key: 'basicOperation',
    name: '基础运算',
    items: rows(
      ['加号', raw`$+$`],
      ['减号', raw`$-$`],
      ['加减', raw`$\pm$`],
      ['减加', raw`$\mp$`],
      ['乘号', raw`$\times$`],
      ['除号', raw`$\div$`],
      ['点乘', raw`$\cdot$`],
      ['星乘', raw`$\ast$`],
      ['绝对值', raw`$|x|$`],
      ['范数', raw`$\|x\|$`],
      ['圆括号', raw`$(x)$`],
      ['方括号', raw`$[x]$`],
      ['花括号', raw`$\{x\}$`],
      ['比例', raw`$a:b$`],
      ['省略号', raw`$\cdots$`],
      ['阶乘', raw`$n!$`],
    ),
  },
  {
    key: 'fractionRadical',
    name: '分数根式',
    items: rows(
      ['二分之一', raw`$\frac{1}{2}$`],
      ['三分之一', raw`$\frac{1}{3}$`],
      ['四分之一', raw`$\frac{1}{4}$`],
      ['分式', raw`$\frac{a}{b}$`],
      ['带分式', raw`$1\frac{1}{2}$`],
      ['负分式', raw`$-\frac{a}{b}$`],
      ['连分式', raw`$\frac{1}{1+\frac{1}{x}}$`],
      ['平方根', raw`$\sqrt{x}$`],
      ['三次根', raw`$\sqrt[3]{x}$`],
      ['n 次根', raw`$\sqrt[n]{x}$`],
      ['根式加减', raw`$\sqrt{a}\pm\sqrt{b}$`],
      ['根式分母', raw`$\frac{1}{\sqrt{x}}$`],
      ['根式模板', raw`$\sqrt{a^2+b^2}$`],
      ['根号外系数', raw`$a\sqrt{b}$`],
    ),
  },
  {
    key: 'scriptPower',
    name: '指数上下标',
    items: rows(
      ['平方', raw`$x^2$`],
      ['立方', raw`$x^3$`],
      ['n 次方', raw`$x^n$`],
      ['负指数', raw`$x^{-1}$`],
      ['分数指数', raw`$x^{\frac{1}{2}}$`],
      ['指数函数', raw`$e^x$`],
      ['幂函数', raw`$a^x$`],
      ['下标', raw`$x_i$`],
      ['双下标', raw`$a_{ij}$`],
      ['上下标', raw`$x_i^2$`],
      ['序列下标', raw`$a_{n+1}$`],
      ['科学计数法', raw`$a\times10^n$`],
      ['极限趋近', raw`$x\to0$`],
      ['向量分量', raw`$\vec a_i$`],
    ),
  },
  {
    key: 'relationCompare',
    name: '关系比较',
    items: rows(
      ['等于', raw`$=$`],
      ['不等于', raw`$\ne$`],
      ['大于', raw`$>$`],
      ['小于', raw`$<$`],
      ['大于等于', raw`$\ge$`],
      ['小于等于', raw`$\le$`],
      ['约等于', raw`$\approx$`],
      ['恒等于', raw`$\equiv$`],
      ['正比于', raw`$\propto$`],
      ['相似', raw`$\sim$`],
      ['不相似', raw`$\nsim$`],
      ['全等', raw`$\cong$`],
      ['趋近于', raw`$\to$`],
      ['远小于', raw`$\ll$`],
      ['远大于', raw`$\gg$`],
      ['对应', raw`$\leftrightarrow$`],
    ),
  },
  {
    key: 'setLogic',
    name: '集合逻辑',
    items: rows(
      ['属于', raw`$\in$`],
      ['不属于', raw`$\notin$`],
      ['包含于', raw`$\subset$`],
      ['真包含于', raw`$\subsetneqq$`],
      ['包含', raw`$\supset$`],
      ['真包含', raw`$\supsetneqq$`],
      ['并集', raw`$\cup$`],
      ['交集', raw`$\cap$`],
      ['空集', raw`$\varnothing$`],
      ['全集', raw`$U$`],
      ['补集', raw`$\complement A$`],
      ['且', raw`$\land$`],
      ['或', raw`$\lor$`],
      ['非', raw`$\lnot$`],
      ['任意', raw`$\forall$`],
      ['存在', raw`$\exists$`],
    ),
  },
  {
    key: 'basicGeometry',
    name: '几何基础',
    items: rows(
      ['角', raw`$\angle A$`],
      ['角度', raw`$60^\circ$`],
      ['三角形', raw`$\triangle ABC$`],
      ['平行', raw`$AB\parallel CD$`],
      ['垂直', raw`$AB\perp CD$`],
      ['圆', raw`$\odot O$`],
      ['弧', raw`$\overset{\frown}{AB}$`],
      ['线段', raw`$\overline{AB}$`],
      ['射线', raw`$\overrightarrow{AB}$`],
      ['直线', raw`$\overleftrightarrow{AB}$`],
      ['向量', raw`$\vec{AB}$`],
      ['相似', raw`$\triangle ABC\sim\triangle DEF$`],
      ['全等', raw`$\triangle ABC\cong\triangle DEF$`],
      ['面积', raw`$S=\frac{1}{2}ah$`],
      ['周长', raw`$C=2\pi r$`],
      ['体积', raw`$V=abh$`],
    ),
  },
  {
    key: 'statisticsSum',
    name: '统计求和',
    items: rows(
      ['求和', raw`$\sum_{i=1}^{n}x_i$`],
      ['平方和', raw`$\sum_{i=1}^{n}x_i^2$`],
      ['连乘', raw`$\prod_{i=1}^{n}x_i$`],
      ['平均数', raw`$\frac{x_1+x_2+\cdots+x_n}{n}$`],
      ['样本均值', raw`$\overline{x}$`],
      ['总体均值', raw`$\mu$`],
      ['方差', raw`$s^2=\frac{1}{n}\sum_{i=1}^{n}(x_i-\overline{x})^2$`],
      ['标准差', raw`$s=\sqrt{\frac{1}{n}\sum_{i=1}^{n}(x_i-\overline{x})^2}$`],
      ['百分比', raw`$p\%$`],
      ['组合数', raw`$\binom{n}{k}$`],
      ['排列数', raw`$A_n^k$`],
      ['概率', raw`$P(A)$`],
      ['条件概率', raw`$P(A\mid B)$`],
      ['正态分布', raw`$N(\mu,\sigma^2)$`],
    ),
  },
  {
    key: 'special',
    name: '常用特殊',
    items: rows(
      ['无穷', raw`$\infty$`],
      ['正无穷', raw`$+\infty$`],
      ['负无穷', raw`$-\infty$`],
      ['因此', raw`$\therefore$`],
      ['因为', raw`$\because$`],
      ['推出', raw`$\Rightarrow$`],
      ['双向推出', raw`$\Leftrightarrow$`],
      ['度', raw`$^\circ$`],
      ['摄氏度', raw`$^\circ\mathrm{C}$`],
      ['上箭头', raw`$\uparrow$`],
      ['下箭头', raw`$\downarrow$`],
      ['左箭头', raw`$\leftarrow$`],
      ['右箭头', raw`$\rightarrow$`],
      ['左右箭头', raw`$\leftrightarrow$`],
      ['空白占位', raw`$\square$`],
      ['星号', raw`$\star$`],
    ),
  },
]

export const phoneticCategories: LibraryCategory[] = [
  {
    key: 'all',
    name: '全部',
    items: ['i:', 'ɪ', 'e', 'æ', 'ɑ:', 'ɔ:', 'u:', 'ə', 'θ', 'ð', 'ʃ', 'tʃ'].map((sign) => ({
      label: sign,
      latex: `/${sign}/`,
    })),
  },
]

/** The modal's three tabs, in order. */
export const libraryTabs: LibraryTab[] = [
  { key: 'formula', name: '常用公式', categories: formulaCategories },
  { key: 'symbol', name: '常用符号', categories: symbolCategories },
  { key: 'phonetic', name: '英语音标', categories: phoneticCategories },
]

/** The category each tab opens at. */
export const startCategories: Record<LibraryTabKey, string> = {
  formula: 'geometry',
  symbol: 'basicOperation',
  phonetic: 'all',
}
