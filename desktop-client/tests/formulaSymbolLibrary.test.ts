import { describe, expect, it } from 'vitest'
import { formulaCategories, libraryTabs, phoneticCategories, symbolCategories } from '@/lib/formulaSymbolLibrary'
import { mathSegments } from '@/lib/mathSegments'

const raw = String.raw

const shape = (categories: typeof formulaCategories) =>
  categories.map((category) => [category.key, category.name, category.items.length])

describe('the formula and symbol library', () => {
  it('has its tabs, categories and row counts in order', () => {
    expect(libraryTabs.map((tab) => [tab.key, tab.name])).toEqual([
      ['formula', '常用公式'], ['symbol', '常用符号'], ['phonetic', '英语音标'],
    ])
    expect(shape(formulaCategories)).toEqual([
      ['algebra', '代数', 13], ['geometry', '几何', 19], ['inequality', '不等式', 13],
      ['integral', '积分', 14], ['matrix', '矩阵', 8], ['trigonometry', '三角', 13],
      ['statistics', '统计', 16], ['sequence', '数列', 10], ['physics', '物理', 22],
    ])
    expect(shape(symbolCategories)).toEqual([
      ['basicOperation', '基础运算', 16], ['fractionRadical', '分数根式', 14], ['scriptPower', '指数上下标', 14],
      ['relationCompare', '关系比较', 16], ['setLogic', '集合逻辑', 16], ['basicGeometry', '几何基础', 16],
      ['statisticsSum', '统计求和', 14], ['special', '常用特殊', 16],
    ])
    expect(shape(phoneticCategories)).toEqual([['all', '全部', 12]])
  })

  it('typesets every formula and symbol as one formula without a KaTeX error', () => {
    for (const category of [...formulaCategories, ...symbolCategories]) {
      for (const row of category.items) {
        const segments = mathSegments(row.latex)
        expect(segments, row.label).toHaveLength(1)
        expect(segments[0], row.label).toMatchObject({ type: 'math', error: false, raw: row.latex })
      }
    }
  })

  it('gives the telling formula rows exactly', () => {
    const formulas = new Map(formulaCategories.flatMap((c) => c.items.map((r) => [r.label, r.latex])))
    const telling: Array<[string, string]> = [
      ['一元二次求根', raw`$x=\frac{-b\pm\sqrt{b^2-4ac}}{2a}$`],
      ['圆的参数方程', raw`$$\begin{cases}x=a+r\cos\theta\\y=b+r\sin\theta\end{cases}$$`],
      ['弧 AB', raw`$\overset{\frown}{AB}$`],
      ['同垂直同一平面', raw`$$\left.\begin{array}{l}a \perp \alpha\\ b \perp \alpha\end{array}\right\}\Rightarrow a \parallel b$$`],
      ['柯西不等式', raw`$\left(\sum_{k=1}^{n}a_kb_k\right)^2\le\left(\sum_{k=1}^{n}a_k^2\right)\left(\sum_{k=1}^{n}b_k^2\right)$`],
      ['分部积分', raw`$\int u\frac{dv}{dx}\,dx=uv-\int\frac{du}{dx}v\,dx$`],
      ['二阶单位矩阵', raw`$\begin{pmatrix}1&0\\0&1\end{pmatrix}$`],
      ['正弦定理', raw`$\frac{\sin A}{a}=\frac{\sin B}{b}=\frac{\sin C}{c}=\frac{1}{2R}$`],
      ['二项分布', raw`$P(E)=\binom{n}{k}p^k(1-p)^{n-k}$`],
      ['等差求和二', raw`$S_n=\frac{n(a_1+a_n)}{2}$`],
      ['麦克斯韦方程组', raw`$$\begin{gathered}\nabla\cdot\mathbf E=\frac{\rho}{\varepsilon_0}\\\nabla\cdot\mathbf B=0\\\nabla\times\mathbf E=-\frac{\partial\mathbf B}{\partial t}\\\nabla\times\mathbf B=\mu_0\mathbf J+\mu_0\varepsilon_0\frac{\partial\mathbf E}{\partial t}\end{gathered}$$`],
    ]
    for (const [label, latex] of telling) expect(formulas.get(label), label).toBe(latex)
    for (const label of ['判别式分类', '韦达定理', '四种平均数', '矩阵乘法']) {
      expect(formulas.get(label), label).toMatch(/^\$\$.*\\begin\{(gathered|cases|array)\}.*\$\$$/)
    }
  })

  it('gives every symbol and phonetic row exactly', () => {
    const listed = (categories: typeof symbolCategories) =>
      categories.map((c) => c.items.map((r) => `${r.label}=${r.latex}`).join(' '))
    expect(listed(symbolCategories)).toEqual([
      raw`加号=$+$ 减号=$-$ 加减=$\pm$ 减加=$\mp$ 乘号=$\times$ 除号=$\div$ 点乘=$\cdot$ 星乘=$\ast$ 绝对值=$|x|$ 范数=$\|x\|$ 圆括号=$(x)$ 方括号=$[x]$ 花括号=$\{x\}$ 比例=$a:b$ 省略号=$\cdots$ 阶乘=$n!$`,
      raw`二分之一=$\frac{1}{2}$ 三分之一=$\frac{1}{3}$ 四分之一=$\frac{1}{4}$ 分式=$\frac{a}{b}$ 带分式=$1\frac{1}{2}$ 负分式=$-\frac{a}{b}$ 连分式=$\frac{1}{1+\frac{1}{x}}$ 平方根=$\sqrt{x}$ 三次根=$\sqrt[3]{x}$ n 次根=$\sqrt[n]{x}$ 根式加减=$\sqrt{a}\pm\sqrt{b}$ 根式分母=$\frac{1}{\sqrt{x}}$ 根式模板=$\sqrt{a^2+b^2}$ 根号外系数=$a\sqrt{b}$`,
      raw`平方=$x^2$ 立方=$x^3$ n 次方=$x^n$ 负指数=$x^{-1}$ 分数指数=$x^{\frac{1}{2}}$ 指数函数=$e^x$ 幂函数=$a^x$ 下标=$x_i$ 双下标=$a_{ij}$ 上下标=$x_i^2$ 序列下标=$a_{n+1}$ 科学计数法=$a\times10^n$ 极限趋近=$x\to0$ 向量分量=$\vec a_i$`,
      raw`等于=$=$ 不等于=$\ne$ 大于=$>$ 小于=$<$ 大于等于=$\ge$ 小于等于=$\le$ 约等于=$\approx$ 恒等于=$\equiv$ 正比于=$\propto$ 相似=$\sim$ 不相似=$\nsim$ 全等=$\cong$ 趋近于=$\to$ 远小于=$\ll$ 远大于=$\gg$ 对应=$\leftrightarrow$`,
      raw`属于=$\in$ 不属于=$\notin$ 包含于=$\subset$ 真包含于=$\subsetneqq$ 包含=$\supset$ 真包含=$\supsetneqq$ 并集=$\cup$ 交集=$\cap$ 空集=$\varnothing$ 全集=$U$ 补集=$\complement A$ 且=$\land$ 或=$\lor$ 非=$\lnot$ 任意=$\forall$ 存在=$\exists$`,
      raw`角=$\angle A$ 角度=$60^\circ$ 三角形=$\triangle ABC$ 平行=$AB\parallel CD$ 垂直=$AB\perp CD$ 圆=$\odot O$ 弧=$\overset{\frown}{AB}$ 线段=$\overline{AB}$ 射线=$\overrightarrow{AB}$ 直线=$\overleftrightarrow{AB}$ 向量=$\vec{AB}$ 相似=$\triangle ABC\sim\triangle DEF$ 全等=$\triangle ABC\cong\triangle DEF$ 面积=$S=\frac{1}{2}ah$ 周长=$C=2\pi r$ 体积=$V=abh$`,
      raw`求和=$\sum_{i=1}^{n}x_i$ 平方和=$\sum_{i=1}^{n}x_i^2$ 连乘=$\prod_{i=1}^{n}x_i$ 平均数=$\frac{x_1+x_2+\cdots+x_n}{n}$ 样本均值=$\overline{x}$ 总体均值=$\mu$ 方差=$s^2=\frac{1}{n}\sum_{i=1}^{n}(x_i-\overline{x})^2$ 标准差=$s=\sqrt{\frac{1}{n}\sum_{i=1}^{n}(x_i-\overline{x})^2}$ 百分比=$p\%$ 组合数=$\binom{n}{k}$ 排列数=$A_n^k$ 概率=$P(A)$ 条件概率=$P(A\mid B)$ 正态分布=$N(\mu,\sigma^2)$`,
      raw`无穷=$\infty$ 正无穷=$+\infty$ 负无穷=$-\infty$ 因此=$\therefore$ 因为=$\because$ 推出=$\Rightarrow$ 双向推出=$\Leftrightarrow$ 度=$^\circ$ 摄氏度=$^\circ\mathrm{C}$ 上箭头=$\uparrow$ 下箭头=$\downarrow$ 左箭头=$\leftarrow$ 右箭头=$\rightarrow$ 左右箭头=$\leftrightarrow$ 空白占位=$\square$ 星号=$\star$`,
    ])
    expect(listed(phoneticCategories)).toEqual([
      'i:=/i:/ ɪ=/ɪ/ e=/e/ æ=/æ/ ɑ:=/ɑ:/ ɔ:=/ɔ:/ u:=/u:/ ə=/ə/ θ=/θ/ ð=/ð/ ʃ=/ʃ/ tʃ=/tʃ/',
    ])
  })
})
